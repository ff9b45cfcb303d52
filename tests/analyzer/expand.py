#!/usr/bin/env python3
"""Expands tolvane's macros in rust-analyzer's proc-macro server and compares them with rustc.

The editor does not run proc macros in rustc: rust-analyzer loads the proc-macro library into
its own server process (`rust-analyzer-proc-macro-srv`, in the nightly toolchain's `libexec`)
and talks to it over stdin and stdout, one JSON message a line. This script speaks that
protocol as rust-analyzer does:

  {"ApiVersionCheck": {}}                    -> {"ApiVersionCheck": N}
  {"ListMacros": {"dylib_path": P}}          -> {"ListMacros": {"Ok": [[name, kind], ...]}}
  {"ExpandMacro": {"lib": P, "env": [...], "current_dir": D, "macro_name": M,
                   "macro_body": TREE, "attributes": TREE or null,
                   "has_global_spans": {"def_site": S, "call_site": S, "mixed_site": S}}}
                                             -> {"ExpandMacro": {"Ok": TREE}} or {"Err": text}

TREE is the "flat" token tree, six arrays of numbers and strings. Its layout depends on N; the
one below is the layout of the versions in KNOWN_VERSIONS, with spans as plain token ids (the
server's default span mode):

  subtree     5 per group: open span, close span, delimiter (0 none, 1 (), 2 {}, 3 []),
              first and end index of its children in token_tree; group 0 is the root, and a
              group's children come after it
  literal     4 per literal: span, text index, kind, suffix text index or 0xffffffff; the text
              is the literal without quotes or suffix
  punct       3 per punct: span, character, spacing (1 joint, 0 alone)
  ident       3 per ident: span, text index, raw (1 for r#name)
  token_tree  one per child: index << 2 | tag (0 group, 1 literal, 2 punct, 3 ident)
  text        the strings

After `{"SetConfig": {"span_mode": "RustAnalyzer"}}`, which rust-analyzer sends to servers of
these versions, a span is instead an index into the request's "span_data_table", and the answer
is {"ExpandMacroExtended": {"Ok": {"tree": TREE, "span_data_table": [...]}}}. Every case runs
in both span modes.

For one table of cases it expands the same source in rustc (`-Zunpretty=expanded`, or the
compile error for a malformed selector) and in the server, and compares the two as token text;
the `cfg_attr(all(), ...)` the plug-in emits is applied to the server's output first, as
rust-analyzer applies it when it reads the expansion.
When the server is missing or speaks a version this script does not know it says so in one
line and exits 0: nothing was checked, and nothing is reported as passed.

Usage: expand.py --server PATH --dylib PATH --rustc 'rustc +nightly' --work DIR
Only the Python standard library is used.
"""

import argparse
import ast
import itertools
import json
import os
import re
import shlex
import subprocess
import sys
import threading
from pathlib import Path

KNOWN_VERSIONS = {6}
# What rust-analyzer itself sets; the server refuses to start without the variable.
SERVER_ENV = {"RUST_ANALYZER_INTERNALS_DO_NOT_USE": "this is unstable"}
NO_SUFFIX = 0xFFFFFFFF
REPLY_LIMIT_S = 300


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Token text: a small Rust lexer for the case table and for rustc's pretty-printed output.
#
# A token is (kind, text, joint) with kind "ident", "punct", "lit" or "group"; a group is
# ("group", delimiter, children) with delimiter "(", "[", "{" or "" for an invisible group,
# which the case table writes as « ».

OPEN = {"(": ")", "[": "]", "{": "}", "«": "»"}
PUNCT_CHARS = set("=<>!~+-*/%^&|@.,;:#$?'")
LEXEME = re.compile(
    r"""
      (?P<space>\s+|//[^\n]*)
    | (?P<lit>
        b?'(?:[^'\\\n]|\\(?:x[0-9a-fA-F]{2}|u\{[0-9a-fA-F]+\}|.))'
      | (?:b|c)?r(?P<hashes>\#*)"(?:.|\n)*?"(?P=hashes)
      | (?:b|c)?"(?:[^"\\]|\\(?:.|\n))*"
      | [0-9][0-9_]*(?:\.[0-9][0-9_]*)?(?:[eE][+-]?[0-9_]+)?(?:[A-Za-z_][A-Za-z0-9_]*)?
      )
    | (?P<lifetime>'[A-Za-z_][A-Za-z0-9_]*)
    | (?P<ident>\$crate\b|(?:r\#)?[A-Za-z_][A-Za-z0-9_]*)
    | (?P<open>[(\[{«])
    | (?P<close>[)\]}»])
    | (?P<punct>[=<>!~+\-*/%^&|@.,;:\#$?])
    """,
    re.X,
)


def lex(text):
    """The token trees of `text`."""
    stack = [("", [])]
    pos = 0
    while pos < len(text):
        m = LEXEME.match(text, pos)
        if not m:
            raise Failure("cannot lex %r" % text[pos : pos + 20])
        pos = m.end()
        out = stack[-1][1]
        kind = "lit" if m.group("lit") is not None else m.lastgroup
        s = m.group(0)
        if kind == "space":
            continue
        if kind == "lifetime":
            out.append(("punct", "'", True))
            out.append(("ident", s[1:], False))
        elif kind == "open":
            stack.append((s, []))
        elif kind == "close":
            opened, children = stack.pop()
            if not stack or OPEN.get(opened) != s:
                raise Failure("unbalanced %r in %r" % (s, text))
            stack[-1][1].append(("group", "" if opened == "«" else opened, children))
        elif kind == "punct":
            joint = pos < len(text) and text[pos] in PUNCT_CHARS
            out.append(("punct", s, joint))
        else:
            out.append((kind, s, False))
    if len(stack) != 1:
        raise Failure("unclosed group in %r" % text)
    return stack[0][1]


def flatten(trees):
    """The token text of `trees` as a list of strings. Invisible groups leave only their
    contents, as in rustc's pretty printer; `$crate` is written `crate`, as rustc prints it
    for the crate being compiled."""
    words = []
    for t in trees:
        if t[0] == "group":
            if t[1]:
                words.append(t[1])
            words.extend(flatten(t[2]))
            if t[1]:
                words.append(OPEN[t[1]])
        elif t[0] == "ident" and t[1] == "$crate":
            words.append("crate")
        else:
            words.append(t[1])
    return words


# ---------------------------------------------------------------------------------------------
# The flat token tree.

DELIMITER_CODE = {"": 0, "(": 1, "{": 2, "[": 3}
CODE_DELIMITER = {v: k for k, v in DELIMITER_CODE.items()}
# Literal kinds; a raw string's kind carries its number of hashes in the second byte.
LIT_KINDS = ["err", "byte", "char", "int", "float", "str", "str_raw", "bytes", "bytes_raw",
             "cstr", "cstr_raw"]
LIT_PREFIX = {"byte": ("b'", "'"), "char": ("'", "'"), "str": ('"', '"'),
              "bytes": ('b"', '"'), "cstr": ('c"', '"')}
RAW_PREFIX = {"str_raw": "r", "bytes_raw": "br", "cstr_raw": "cr"}


def split_literal(text):
    """(kind code, symbol, suffix or None) of a literal's source text."""
    m = re.fullmatch(r"(b|c)?r(#*)\"((?:.|\n)*)\"\2", text)
    if m:
        kind = {None: "str_raw", "b": "bytes_raw", "c": "cstr_raw"}[m.group(1)]
        return LIT_KINDS.index(kind) | (len(m.group(2)) << 8), m.group(3), None
    for kind, (pre, post) in LIT_PREFIX.items():
        if text.startswith(pre):
            end = text.rindex(post)
            if end >= len(pre):
                suffix = text[end + 1 :] or None
                return LIT_KINDS.index(kind), text[len(pre) : end], suffix
    m = re.fullmatch(r"(0x[0-9a-fA-F_]+|0o[0-7_]+|0b[01_]+)([iu](?:8|16|32|64|128|size))?", text)
    if m:
        return LIT_KINDS.index("int"), m.group(1), m.group(2)
    m = re.fullmatch(r"([0-9][0-9_]*(\.[0-9][0-9_]*)?([eE][+-]?[0-9_]+)?)([A-Za-z_]\w*)?", text)
    if not m:
        raise Failure("not a literal: %r" % text)
    is_float = m.group(2) or m.group(3) or (m.group(4) or "").startswith("f")
    return LIT_KINDS.index("float" if is_float else "int"), m.group(1), m.group(4)


def join_literal(kind, symbol, suffix):
    name = LIT_KINDS[kind & 0xFF] if (kind & 0xFF) < len(LIT_KINDS) else None
    if name is None:
        raise Failure("unknown literal kind %d" % kind)
    if name in RAW_PREFIX:
        hashes = "#" * (kind >> 8)
        text = RAW_PREFIX[name] + hashes + '"' + symbol + '"' + hashes
    elif name in LIT_PREFIX:
        pre, post = LIT_PREFIX[name]
        text = pre + symbol + post
    else:
        text = symbol
    return text + (suffix or "")


class Encoder:
    """Writes token trees as a flat tree, giving every token its own span id from `ids`; the
    text of each id's token is kept in `spans`."""

    def __init__(self, ids, spans):
        self.ids = ids
        self.spans = spans
        # For each group's opening span, its closing span and the group's text without spaces.
        self.spans.setdefault("groups", {})
        self.tree = {k: [] for k in ("subtree", "literal", "punct", "ident", "token_tree", "text")}
        self.strings = {}

    def span(self, text):
        sid = next(self.ids)
        self.spans[sid] = text
        return sid

    def intern(self, s):
        if s not in self.strings:
            self.strings[s] = len(self.tree["text"])
            self.tree["text"].append(s)
        return self.strings[s]

    def encode(self, trees):
        t = self.tree
        queue = [("", trees, self.span("«"), self.span("»"))]
        t["subtree"].extend([0] * 5)
        index = 0
        while index < len(queue):
            delimiter, children, open_span, close_span = queue[index]
            start = len(t["token_tree"])
            t["token_tree"].extend([0] * len(children))
            t["subtree"][5 * index : 5 * index + 5] = [
                open_span, close_span, DELIMITER_CODE[delimiter], start, start + len(children)]
            for n, c in enumerate(children):
                if c[0] == "group":
                    opened, closed = self.span(c[1] or "«"), self.span(OPEN[c[1]] if c[1] else "»")
                    self.spans["groups"][opened] = (closed, "".join(flatten([c])))
                    queue.append((c[1], c[2], opened, closed))
                    t["subtree"].extend([0] * 5)
                    code = (len(queue) - 1) << 2
                elif c[0] == "lit":
                    kind, symbol, suffix = split_literal(c[1])
                    t["literal"].extend([self.span(c[1]), self.intern(symbol), kind,
                                         self.intern(suffix) if suffix else NO_SUFFIX])
                    code = ((len(t["literal"]) // 4 - 1) << 2) | 1
                elif c[0] == "punct":
                    t["punct"].extend([self.span(c[1]), ord(c[1]), 1 if c[2] else 0])
                    code = ((len(t["punct"]) // 3 - 1) << 2) | 2
                else:
                    raw = c[1].startswith("r#")
                    t["ident"].extend([self.span(c[1]), self.intern(c[1][2:] if raw else c[1]),
                                       1 if raw else 0])
                    code = ((len(t["ident"]) // 3 - 1) << 2) | 3
                t["token_tree"][start + n] = code
            index += 1
        return t


def decode(tree, span_of=lambda span: span):
    """The token trees of a flat tree, each leaf with its span: (kind, text, joint, span)."""
    try:
        sub, lit, punct, ident = tree["subtree"], tree["literal"], tree["punct"], tree["ident"]
        tts, text = tree["token_tree"], tree["text"]
    except (KeyError, TypeError):
        raise Failure("not a flat tree: %r" % (tree,))
    if len(sub) % 5 or len(lit) % 4 or len(punct) % 3 or len(ident) % 3 or not sub:
        raise Failure("a flat tree of another layout: %s" % json.dumps(tree))

    def group(index, depth):
        if depth > 200:
            raise Failure("a flat tree nested too deeply")
        open_span, _close, kind, start, end = sub[5 * index : 5 * index + 5]
        children = []
        for code in tts[start:end]:
            i, tag = code >> 2, code & 3
            if tag == 0:
                if i <= index:
                    raise Failure("a group listed before its parent")
                children.append(group(i, depth + 1))
            elif tag == 1:
                span, t, kind_code, suffix = lit[4 * i : 4 * i + 4]
                children.append(("lit", join_literal(kind_code, text[t],
                                                     None if suffix == NO_SUFFIX else text[suffix]),
                                 False, span_of(span)))
            elif tag == 2:
                span, ch, spacing = punct[3 * i : 3 * i + 3]
                children.append(("punct", chr(ch), spacing == 1, span_of(span)))
            else:
                span, t, raw = ident[3 * i : 3 * i + 3]
                children.append(("ident", ("r#" if raw else "") + text[t], False, span_of(span)))
        if kind not in CODE_DELIMITER:
            raise Failure("unknown delimiter %d" % kind)
        return ("group", CODE_DELIMITER[kind], children, span_of(open_span))

    try:
        return group(0, 0)[2]
    except (IndexError, ValueError, TypeError) as e:
        raise Failure("a malformed flat tree (%s): %s" % (e, json.dumps(tree)[:500]))


# ---------------------------------------------------------------------------------------------
# The server.


class Server:
    def __init__(self, path, env):
        self.span_mode = "Id"
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True)

    def request(self, message):
        # A server that stops answering is stopped, so that the stage fails rather than hangs.
        watchdog = threading.Timer(REPLY_LIMIT_S, self.proc.kill)
        watchdog.start()
        try:
            return self.exchange(message)
        finally:
            watchdog.cancel()

    def exchange(self, message):
        try:
            self.proc.stdin.write(json.dumps(message) + "\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait()
            raise Failure("the server stopped (status %s): %s" %
                          (self.proc.returncode, self.proc.stderr.read().strip()[-2000:]))
        try:
            return json.loads(line)
        except ValueError:
            raise Failure("the server answered no JSON: %r" % line[:500])

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def answer(response, name):
    """The Ok value of a response `{name: {"Ok": value}}`."""
    if not isinstance(response, dict) or name not in response:
        raise Failure("expected a %s response, got %s" % (name, json.dumps(response)[:500]))
    result = response[name]
    if isinstance(result, dict) and "Err" in result:
        raise Failure("%s failed: %s" % (name, result["Err"]))
    if not isinstance(result, dict) or "Ok" not in result:
        raise Failure("unexpected %s response: %s" % (name, json.dumps(response)[:500]))
    return result["Ok"]


# ---------------------------------------------------------------------------------------------
# The cases.
#
# Each case is a call of one macro: `args` are the tokens inside the attribute's parentheses
# (None for no parentheses), `body` the item, or the input of `cfg!`. The server is sent exactly
# these tokens; « » is an invisible group, as a declarative macro's fragment arrives. rustc
# compiles `rustc` (by default the call written out) inside `mod case_N { }`, and its expansion
# of that module must have the token text of `expect`, where {} stands for the server's output
# (by default the output alone). A case with `error` is a malformed selector: rustc must fail
# with exactly one error with that message, whose primary span covers the source text `under`,
# and the server must give `compile_error! { "<message>" }` and nothing else, on a span of that
# same token.

# Shared by the cases' rustc sources; declarative macros cannot be defined inside the case.
RUSTC_PRELUDE = r"""
#![allow(dead_code)]
pub struct Marker;
macro_rules! crate_path {
    () => {
        #[tolvane::since(1.34)]
        pub fn marker() -> $crate::Marker { $crate::Marker }
    };
}
macro_rules! const_crate_path {
    () => {
        #[tolvane::attr(since(1.56), const)]
        pub fn marker() -> $crate::Marker { $crate::Marker }
    };
}
macro_rules! selected {
    ($sel:meta) => {
        #[tolvane::attr($sel, const)]
        pub fn selected() -> u8 { 1 }
    };
}
macro_rules! typed {
    ($t:ty) => {
        #[tolvane::attr(since(1.56), const)]
        pub fn typed() -> $t { "typed" }
    };
}
"""


class Case:
    def __init__(self, name, macro, args, body, rustc=None, expect="{}", error=None, under=None):
        self.name, self.macro, self.args, self.body = name, macro, args, body
        self.expect, self.error, self.under = expect, error, under
        if rustc is None:
            if macro == "cfg":
                rustc = expect.replace("{}", "tolvane::cfg!(%s)" % body)
            else:
                rustc = "#[tolvane::%s%s] %s" % (macro, "" if args is None else "(%s)" % args,
                                                 body)
        self.rustc = rustc


CASES = [
    Case("a kept item", "since", "1.34", "pub fn kept() -> u32 { 1 }"),
    # Written as rustc prints it back: a trailing comma after the last field.
    Case("a kept item, nested selector", "any", "beta, all(nightly, not(before(1.56)))",
         "pub struct Kept<'a, T: ?Sized> { r: &'a T, }"),
    Case("a kept item, raw identifier and raw string", "not", "beta",
         "pub fn r#match() -> &'static str { r#\"raw \"text\"\"# }"),
    Case("a dropped item", "before", "1.34", "pub fn dropped() {}"),
    Case("a dropped item, no arguments", "beta", None, "pub fn only_on_beta() {}"),
    Case("attr with attributes", "attr", "all(), repr(C), must_use = \"a note\"",
         "pub struct Pair { a: u8, b: u32, }"),
    Case("attr with attributes, false", "attr", "any(), repr(C)", "pub struct Plain(u8);"),
    Case("attr with const", "attr", "since(1.56), const",
         "pub(crate) unsafe fn seven() -> u32 { 7 }"),
    Case("attr with const, qualifiers and suffixed literal", "attr", "nightly, const",
         "pub unsafe extern \"C\" fn answer() -> u32 { 0x2a_u32 }"),
    Case("cfg! true", "cfg", None, "since(1.34)", expect="pub const C: bool = {};"),
    Case("cfg! false", "cfg", None, "any(beta, before(2001-01-01))",
         expect="pub const C: bool = {};"),
    Case("a $crate path, passed through", "since", "1.34",
         "pub fn marker() -> $crate::Marker { $crate::Marker }", rustc="crate_path!();"),
    Case("a $crate path, read by attr", "attr", "since(1.56), const",
         "pub fn marker() -> $crate::Marker { $crate::Marker }", rustc="const_crate_path!();"),
    Case("a $t:ty fragment in an invisible group", "attr", "since(1.56), const",
         "pub fn typed() -> «&'static str» { \"typed\" }", rustc="typed!(&'static str);"),
    Case("a $t:ty fragment, its tokens inline", "attr", "since(1.56), const",
         "pub fn typed() -> &'static str { \"typed\" }", rustc="typed!(&'static str);"),
    Case("a $sel:meta selector in an invisible group", "attr", "«since(1.56)», const",
         "pub fn selected() -> u8 { 1 }", rustc="selected!(since(1.56));"),
    Case("gated: fields kept and dropped", "gated", None,
         "pub struct Gated { pub a: u8, #[tolvane::since(1.0)] pub b: u8, "
         "#[tolvane::before(1.0)] pub c: u8, }"),
    Case("gated: a let, match arms, an element", "gated", None,
         "pub fn pick(n: u8) -> [u8; 2] { #[tolvane::before(1.0)] let n = 0; "
         "[match n { #[tolvane::since(1.0)] 1 => 2, #[tolvane::before(1.0)] 2 => 3, _ => 4, }, "
         "#[tolvane::before(1.0)] 5, 6] }"),
    Case("gated: a malformed inner selector", "gated", None,
         "pub struct E { #[tolvane::stable(2.0)] a: u8, }",
         error="expected rustc release number, like 1.31", under="2.0"),
    Case("a malformed release", "stable", "2.0", "fn f() {}",
         error="expected rustc release number, like 1.31", under="2.0"),
    Case("a malformed cfg!", "cfg", None, "stable beta", expect="pub const C: bool = {};",
         error="unexpected token", under="beta"),
    # An error on a whole group runs from its opening delimiter to its closing one.
    Case("an error under a group", "cfg", None, "since[1.34]", expect="pub const C: bool = {};",
         error="expected `(`", under="[1.34]"),
    Case("gated: an error under a group", "gated", None, "pub enum E { #[tolvane::since[1.34]] A, }",
         error="expected `(`", under="[1.34]"),
]


# ---------------------------------------------------------------------------------------------
# rustc's side.


def rustc_command(args, dylib):
    return shlex.split(args.rustc) + [
        "--edition", "2021", "--crate-type", "lib", "--crate-name", "cases",
        "--extern", "tolvane=%s" % dylib]


def module_tokens(trees, name):
    """The token trees inside `mod <name> { }` among `trees`."""
    for i in range(len(trees) - 2):
        a, b, c = trees[i : i + 3]
        if a[:2] == ("ident", "mod") and b[:2] == ("ident", name) and c[0] == "group" \
                and c[1] == "{":
            return c[2]
    raise Failure("rustc's expansion has no `mod %s`" % name)


def rustc_expansion(args, work, index, case):
    """rustc's expansion of a well-formed case, as token text."""
    path = work / ("case_%d.rs" % index)
    path.write_text(RUSTC_PRELUDE + "mod case_%d {\n    %s\n}\n" % (index, case.rustc))
    run = subprocess.run(rustc_command(args, args.dylib) + ["-Zunpretty=expanded", str(path)],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise Failure("rustc could not expand it:\n" + run.stderr)
    return flatten(module_tokens(lex(run.stdout), "case_%d" % index))


def rustc_error(args, work, index, case):
    """(message, source text under the primary span) of rustc's one error for a case."""
    source = RUSTC_PRELUDE + "mod case_%d {\n    %s\n}\n" % (index, case.rustc)
    path = work / ("case_%d.rs" % index)
    path.write_text(source)
    run = subprocess.run(rustc_command(args, args.dylib) + [
        "--error-format=json", "--emit=metadata", "-o", str(work / ("case_%d.rmeta" % index)),
        str(path)], capture_output=True, text=True)
    if run.returncode == 0:
        raise Failure("rustc compiled it without an error")
    errors = []
    for line in run.stderr.splitlines():
        try:
            d = json.loads(line)
        except ValueError:
            continue
        if d.get("level") == "error" and not d["message"].startswith("aborting"):
            errors.append(d)
    if len(errors) != 1:
        raise Failure("rustc gave %d errors:\n%s" % (len(errors), run.stderr))
    spans = [s for s in errors[0]["spans"] if s["is_primary"]]
    if len(spans) != 1:
        raise Failure("rustc's error has %d primary spans" % len(spans))
    data = source.encode()
    under = data[spans[0]["byte_start"] : spans[0]["byte_end"]].decode()
    return errors[0]["message"], under


# ---------------------------------------------------------------------------------------------
# The server's side.


# In rust-analyzer's span mode a span is an index into the request's table of spans, five
# numbers each: file, syntax node, start and end offset, syntax context. The table is read as a
# set, so every token gets an entry of its own: offsets 2k and 2k + 1 for span k.
FILE_ID, AST_ID, ROOT_CONTEXT = 0, 1, 0


def span_entry(k):
    return [FILE_ID, AST_ID, 2 * k, 2 * k + 1, ROOT_CONTEXT]


def expand(server, args, case):
    """The server's output for a case, and the source text of each span it was sent."""
    spans = {}
    ids = itertools.count()
    attributes = None
    if case.macro != "cfg":
        attributes = Encoder(ids, spans).encode(lex(case.args or ""))
    body = Encoder(ids, spans).encode(lex(case.body))
    call_site = next(ids)
    spans[call_site] = "<call site>"
    request = {
        "lib": str(args.dylib),
        "env": [],
        "current_dir": str(args.work),
        "macro_name": case.macro,
        "macro_body": body,
        "attributes": attributes,
        "has_global_spans": {"def_site": call_site, "call_site": call_site,
                             "mixed_site": call_site},
    }
    if server.span_mode == "Id":
        return decode(answer(server.request({"ExpandMacro": request}), "ExpandMacro")), spans
    request["span_data_table"] = [x for k in range(call_site + 1) for x in span_entry(k)]
    result = answer(server.request({"ExpandMacro": request}), "ExpandMacroExtended")
    try:
        tree, table = result["tree"], result["span_data_table"]
    except (KeyError, TypeError):
        raise Failure("unexpected ExpandMacroExtended result: %s" % json.dumps(result)[:500])
    # Back from the answer's table to the spans sent; a span the server made itself (a join,
    # say) keeps a number of its own, past every span sent.
    back = {}
    for j in range(len(table) // 5):
        entry = table[5 * j : 5 * j + 5]
        k = entry[2] // 2
        back[j] = k if k <= call_site and entry == span_entry(k) else call_site + 1 + j
    return decode(tree, lambda j: back.get(j, -1)), spans


def split_commas(trees):
    parts = [[]]
    for t in trees:
        if t[:2] == ("punct", ","):
            parts.append([])
        else:
            parts[-1].append(t)
    return [p for p in parts if p]


def apply_cfg_attr(trees):
    """`trees` with each `#[cfg_attr(all(), a, b)]` replaced by `#[a] #[b]` and each
    `#[cfg_attr(any(), ...)]` removed, and each element behind `#[cfg(any())]` removed up to its
    `,` or `;`: what rust-analyzer does with the output, as rustc does before it prints the
    expansion. Other predicates stay, and then differ from rustc's text."""
    out = []
    i = 0
    while i < len(trees):
        t = trees[i]
        if t[:2] == ("punct", "#") and i + 1 < len(trees) and trees[i + 1][:2] == ("group", "["):
            inner = trees[i + 1][2]
            if [x[:2] for x in inner] == [("ident", "cfg"), ("group", "(")] and \
                    [x[:2] for x in inner[1][2]] == [("ident", "any"), ("group", "(")] and \
                    not inner[1][2][1][2]:
                i += 2
                while i < len(trees) and trees[i][:2] not in (("punct", ","), ("punct", ";")):
                    i += 1
                i += 1
                continue
            if len(inner) == 2 and inner[0][:2] == ("ident", "cfg_attr") and \
                    inner[1][:2] == ("group", "("):
                parts = split_commas(inner[1][2])
                predicate = parts[0] if parts else None
                if predicate and len(predicate) == 2 and predicate[0][0] == "ident" and \
                        predicate[0][1] in ("all", "any") and predicate[1][:2] == ("group", "(") \
                        and not predicate[1][2]:
                    if predicate[0][1] == "all":
                        for attribute in parts[1:]:
                            out.append(("punct", "#", False))
                            out.append(("group", "[", apply_cfg_attr(attribute)))
                    i += 2
                    continue
        if t[0] == "group":
            out.append(("group", t[1], apply_cfg_attr(t[2])))
        else:
            out.append(t)
        i += 1
    return out


def strip_spans(trees):
    out = []
    for t in trees:
        if t[0] == "group":
            out.append(("group", t[1], strip_spans(t[2])))
        else:
            out.append(t[:3])
    return out


def leaves(trees):
    for t in trees:
        if t[0] == "group":
            yield from leaves(t[2])
        else:
            yield t


def check_error(case, output, spans, rustc_message, rustc_under):
    if rustc_message != case.error:
        raise Failure("rustc's message is %r, not %r" % (rustc_message, case.error))
    if rustc_under != case.under:
        raise Failure("rustc's error is under %r, not %r" % (rustc_under, case.under))
    shape = [t[:2] for t in output]
    if len(output) != 3 or shape[:2] != [("ident", "compile_error"), ("punct", "!")] \
            or output[2][0] != "group" or len(output[2][2]) != 1 \
            or output[2][2][0][0] != "lit":
        raise Failure("the server's output is not one compile_error!: %s" %
                      " ".join(flatten(strip_spans(output))))
    literal = output[2][2][0][1]
    message = ast.literal_eval(literal) if literal.startswith('"') else None
    if message != rustc_message:
        raise Failure("the server's message is %r, rustc's %r" % (message, rustc_message))
    # The error runs from its first token's span to its last one's: one token, or a whole group
    # from its opening delimiter to its closing one.
    ids = [t[3] for t in leaves(output)]
    first, last = ids[0], ids[-1]
    if first == last or spans.get(first) == spans.get(last):
        where = spans.get(first, "<span %d>" % first)
    elif spans["groups"].get(first, (None,))[0] == last:
        where = spans["groups"][first][1]
    else:
        where = "%s .. %s" % (spans.get(first, "<span %d>" % first),
                              spans.get(last, "<span %d>" % last))
    if where != rustc_under.replace(" ", ""):
        raise Failure("the server's error is on %s, rustc's under %r" % (where, rustc_under))


# ---------------------------------------------------------------------------------------------


def skip(reason):
    if os.environ.get("CI") == "true":
        print("!!! FAILED (CI=true): rust-analyzer's proc-macro server: %s" % reason,
              file=sys.stderr)
        sys.exit(1)
    print("!!! SKIPPED: rust-analyzer's proc-macro server: %s" % reason, file=sys.stderr)
    sys.exit(0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--server", required=True, type=Path)
    parser.add_argument("--dylib", required=True, type=Path)
    parser.add_argument("--rustc", required=True, help="the rustc that built --dylib")
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    args.dylib = args.dylib.resolve()

    if not os.access(args.server, os.X_OK):
        skip("%s is missing" % args.server)
    env = dict(os.environ, **SERVER_ENV)
    server = Server(str(args.server), env)
    try:
        version = server.request({"ApiVersionCheck": {}}).get("ApiVersionCheck")
    except Failure as e:
        server.close()
        skip("it gives no protocol version (%s)" % e)
    if version not in KNOWN_VERSIONS:
        server.close()
        skip("it speaks protocol version %r; this test knows %s" %
             (version, ", ".join(map(str, sorted(KNOWN_VERSIONS)))))

    # rust-analyzer itself switches servers of this version to its own span mode; the server's
    # default, spans as plain token ids, is checked too.
    modes = [("token ids", "Id"), ("rust-analyzer spans", "RustAnalyzer")]
    rustc_texts = {}
    failed = []
    passed = 0
    for label, mode in modes:
        if mode != "Id":
            server = Server(str(args.server), env)
        try:
            passed += run_cases(server, args, mode, label, rustc_texts, failed)
        except Failure as e:
            print("FAILED (%s): %s" % (label, e))
            failed.append(None)
        finally:
            server.close()
    print("rust-analyzer: %d passed, %d failed" % (passed, len(failed)))
    return 1 if failed else 0


def run_cases(server, args, mode, label, rustc_texts, failed):
    if mode != "Id":
        response = server.request({"SetConfig": {"span_mode": mode}})
        if response != {"SetConfig": {"span_mode": mode}}:
            raise Failure("SetConfig gave %s" % json.dumps(response)[:500])
        server.request({"ApiVersionCheck": {}})
    server.span_mode = mode
    macros = dict(map(tuple, answer(server.request(
        {"ListMacros": {"dylib_path": str(args.dylib)}}), "ListMacros")))
    want = {m: "Attr" for m in ("stable", "beta", "nightly", "since", "before", "not", "any",
                                "all", "attr", "gated")}
    want["cfg"] = "FuncLike"
    if macros != want:
        raise Failure("ListMacros gave %r" % macros)
    print("ListMacros (%s): %d macros, as in rust/lib.rs" % (label, len(macros)))
    passed = 0
    for i, case in enumerate(CASES):
        try:
            output, spans = expand(server, args, case)
            if case.error:
                if i not in rustc_texts:
                    rustc_texts[i] = rustc_error(args, args.work, i, case)
                check_error(case, output, spans, *rustc_texts[i])
            else:
                before, _, after = case.expect.partition("{}")
                server_text = (flatten(lex(before)) +
                               flatten(apply_cfg_attr(strip_spans(output))) +
                               flatten(lex(after)))
                if i not in rustc_texts:
                    rustc_texts[i] = rustc_expansion(args, args.work, i, case)
                if server_text != rustc_texts[i]:
                    raise Failure("the server and rustc differ:\n  server: %s\n  rustc:  %s" %
                                  (" ".join(server_text), " ".join(rustc_texts[i])))
        except Failure as e:
            failed.append(case)
            print("FAILED (%s): %s: %s" % (label, case.name, e))
            continue
        passed += 1
        print("ok (%s): %s" % (label, case.name))
    return passed

if __name__ == "__main__":
    sys.exit(main())
