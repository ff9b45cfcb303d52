#!/usr/bin/env python3
"""A differential test of `#[tolvane::gated]` through the real compiler.

`gated` promises that a program with gates inside an item behaves exactly like the same program
with each gate replaced by hand: a false gate by `#[cfg(any())]`, a true one by nothing,
`attr(<true>, a, b)` by `#[a] #[b]`, `attr(<false>, ..)` by nothing and `attr(<true>, const)` by
`const` before the fn. For each case in differential/ and each program of the seeded generator
below, program A is the text as written and program B that text with every gate replaced so (the
selectors evaluated by harness.py's `evaluate` for the compiler at hand) and every
`#[tolvane::gated]` removed. Both are compiled by the same rustc; they must give the same
diagnostics (level, code, file:line:column of the primary span) and, when both compile, the same
run. Replacements are padded with spaces to the length of what they replace, so positions in B
are positions in A; the one insertion, `const`, is mapped back; a place inside a replaced
attribute counts as the place of that attribute, in A and in B.

A case may start with directives, one a `//` line:
  // expect: gate-error   A must give tolvane's "a gate cannot stand" error at each of its gates,
                          on every compiler; B is not compared.
  // output: <text>       a line that B must print (a check of B itself, so that a wrong B cannot
                          hide a fault); the lines in order are B's whole output.
  // needs: counting      the test's own proc-macro crate (differential/support/counting.rs).

Usage: differential.py --name stable --cargo cargo --rustc rustc
       [--pretend 'rustc 1.56.0 (09c42c458 2021-10-18)']... [--filter SUBSTRING]
With --pretend, the cases also run with the plug-in built under TOLVANE_PRETEND_RUSTC_VERSION
set to the line, and B is derived for that version. Only the Python standard library is used.
"""

import argparse
import bisect
import concurrent.futures
import difflib
import json
import os
import random
import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import harness  # noqa: E402

sys.path.insert(0, str(HERE.parent / "corpus"))
import rewrite  # noqa: E402
from harness import Failure, Host, evaluate  # noqa: E402

CASES = HERE / "differential"
SUPPORT = CASES / "support"

# The macros `gated` treats as gates, and the message of its errors where `cfg` cannot stand.
GATE_NAMES = {"stable", "beta", "nightly", "since", "before", "not", "any", "all", "attr"}
GATE_ERROR = "a gate cannot stand"


# ---------------------------------------------------------------------------------------------
# Rust text as tokens. Each token keeps its place in the text; an opening delimiter knows where
# its group closes, so a group is skipped in one step.


class Token:
    """A token: its kind ("ident", "meta" for `$name`, "lifetime", "literal", "punct", "open",
    "close"), its text and where it stands; an "open" one knows the index of its "close"."""

    __slots__ = ("kind", "text", "start", "end", "close", "group_end")

    def __init__(self, kind, text, start, end):
        self.kind = kind
        self.text = text
        self.start = start
        self.end = end
        self.close = None
        self.group_end = None

    def is_punct(self, c):
        return self.kind == "punct" and self.text == c

    def is_open(self, c):
        return self.kind == "open" and self.text == c

    def __repr__(self):
        return "%s %r@%d" % (self.kind, self.text, self.start)


CLOSERS = {"(": ")", "[": "]", "{": "}"}


def lex(text):
    """The tokens of `text`, comments and whitespace left out, flat: the corpus rewriter's lexer
    (tests/corpus/rewrite.py) reads the text, and `$name` becomes one "meta" token. The cases are
    ASCII, so that columns count bytes."""
    if not text.isascii():
        raise Failure("the cases are ASCII, so that columns count bytes")
    try:
        trees = rewrite.lex(text)
    except rewrite.LexError as e:
        raise Failure(str(e))
    tokens = []
    # The children still to flatten, innermost group last, with the index of its "open".
    stack = [(iter(trees), None)]
    while stack:
        children, opener = stack[-1]
        child = next(children, None)
        if child is None:
            stack.pop()
            if opener is not None:
                group = tokens[opener]
                tokens[opener].close = len(tokens)
                tokens.append(Token("close", CLOSERS[group.text], group.group_end,
                                    group.group_end + 1))
            continue
        if isinstance(child, rewrite.Group):
            token = Token("open", child.open, child.start, child.start + 1)
            token.group_end = child.end
            tokens.append(token)
            stack.append((iter(child.children), len(tokens) - 1))
            continue
        end = child.start + len(child.text)
        if (child.kind == "ident" and tokens and tokens[-1].is_punct("$") and
                tokens[-1].end == child.start):
            dollar = tokens.pop()
            tokens.append(Token("meta", "$" + child.text, dollar.start, end))
        else:
            tokens.append(Token(child.kind, child.text, child.start, end))
    return tokens


def is_path_sep(tokens, i):
    """Whether a `::` (two touching colons) starts at `tokens[i]`."""
    return (i + 1 < len(tokens) and tokens[i].is_punct(":") and tokens[i + 1].is_punct(":")
            and tokens[i].end == tokens[i + 1].start)


def read_path(tokens, i, end):
    """The path at `tokens[i:end]`: its segments (raw identifiers unraw), and where it ends."""
    segments = []
    if is_path_sep(tokens, i):
        segments.append("")
        i += 2
    while i < end and tokens[i].kind in ("ident", "meta"):
        text = tokens[i].text
        segments.append(text[2:] if text.startswith("r#") else text)
        i += 1
        if not (i < end and is_path_sep(tokens, i)):
            break
        i += 2
    return segments, i


def split_commas(tokens, begin, end):
    """The index ranges of the comma-separated entries of `tokens[begin:end]`, at its depth."""
    entries, start, i = [], begin, begin
    while i < end:
        if tokens[i].kind == "open":
            i = tokens[i].close + 1
            continue
        if tokens[i].is_punct(","):
            entries.append((start, i))
            start = i + 1
        i += 1
    if start < end:
        entries.append((start, end))
    return entries


def is_cfg_attr(tokens, begin, end):
    """Whether `tokens[begin:end]` is `cfg_attr(...)`."""
    return (end - begin >= 3 and tokens[begin].text == "cfg_attr"
            and tokens[begin + 1].is_open("(") and tokens[begin + 1].close + 1 == end)


def attribute_at(tokens, i):
    """The index of the `[` of an outer attribute starting at `tokens[i]`, or None."""
    if (tokens[i].is_punct("#") and i + 1 < len(tokens) and tokens[i + 1].is_open("[")
            and not (i > 0 and tokens[i - 1].is_punct("#"))):
        return i + 1
    return None


# ---------------------------------------------------------------------------------------------
# Program B: the gates replaced by hand.


class Gate:
    """A gate met in the text: where its whole attribute stands, its macro's name and, unless a
    `$` stands in it, its selector and, for `attr`, the texts of what it applies."""

    def __init__(self, start, end, name, selector, applies):
        self.start = start
        self.end = end
        self.name = name
        self.selector = selector
        self.applies = applies


def gate_in(tokens, begin, end, prefixes, text):
    """The gate that `tokens[begin:end]` (an attribute's contents or a `cfg_attr` entry) is
    under one of `prefixes`, or None. Its `selector` is None when a `$` stands in it."""
    segments, i = read_path(tokens, begin, end)
    if len(segments) < 2 or segments[-1] not in GATE_NAMES:
        return None
    # A leading `::` is always allowed, but not before `$crate`.
    leading = segments[0] == ""
    head = segments[1:-1] if leading else segments[:-1]
    if tuple(head) not in prefixes or (leading and head[:1] == ["$crate"]):
        return None
    name = segments[-1]
    if any(t.kind == "meta" or t.is_punct("$") for t in tokens[i:end]):
        return Gate(None, None, name, None, None)
    if i == end:
        if name not in ("stable", "beta", "nightly"):
            raise Failure("gate `%s` without a selector" % name)
        return Gate(None, None, name, name, None)
    if not tokens[i].is_open("(") or tokens[i].close + 1 != end:
        raise Failure("cannot read the gate at %d" % tokens[begin].start)
    if name != "attr":
        return Gate(None, None, name, name + text[tokens[i].start:tokens[end - 1].end], None)
    entries = split_commas(tokens, i + 1, tokens[i].close)
    pieces = [text[tokens[a].start:tokens[b - 1].end] for a, b in entries]
    return Gate(None, None, name, pieces[0], pieces[1:])


class GatedItem:
    """A `#[<prefix>::gated(<prefix>)]` attribute and the extent of its item in the text."""

    def __init__(self, start, end, item_end, prefix):
        self.start = start
        self.end = end
        self.item_end = item_end
        self.prefix = prefix


def skip_visibility(tokens, k):
    """The index after a visibility at `tokens[k]`: `pub`, `pub(...)` or a `$v:vis` fragment."""
    if k < len(tokens) and tokens[k].text == "pub":
        k += 1
        if k < len(tokens) and tokens[k].is_open("("):
            k = tokens[k].close + 1
    elif k < len(tokens) and tokens[k].kind == "meta":
        k += 1
    return k


def item_end(tokens, i):
    """Where the item whose attributes start at `tokens[i]` ends (an offset in the text): at its
    `;` or at the end of its first brace group, and for a `const` or `static` at its `;`."""
    while i < len(tokens) and attribute_at(tokens, i) is not None:
        i = tokens[i + 1].close + 1
    k = skip_visibility(tokens, i)
    value_item = k < len(tokens) and tokens[k].text in ("const", "static") and not (
        k + 1 < len(tokens) and tokens[k + 1].text in ("fn", "unsafe", "async", "extern"))
    while i < len(tokens):
        t = tokens[i]
        if t.is_punct(";"):
            return t.end
        if t.kind == "open":
            if t.text == "{" and not value_item:
                return tokens[t.close].end
            i = t.close + 1
            continue
        if t.kind == "close":
            return t.start
        i += 1
    return tokens[-1].end


def find_gated(tokens):
    """The `gated` attributes of the text, with the path each takes its gates under."""
    found = []
    for i in range(len(tokens)):
        open_at = attribute_at(tokens, i)
        if open_at is None:
            continue
        close = tokens[open_at].close
        segments, j = read_path(tokens, open_at + 1, close)
        if len(segments) < 2 or segments[-1] != "gated":
            continue
        head = [s for s in segments[:-1] if s != ""]
        if j == close:
            prefix = ("tolvane",)
        elif tokens[j].is_open("(") and tokens[j].close + 1 == close:
            arg, _ = read_path(tokens, j + 1, tokens[j].close)
            prefix = tuple(s for s in arg if s != "")
        else:
            continue
        if head != ["tolvane"] and tuple(head) != prefix:
            continue
        found.append(GatedItem(tokens[i].start, tokens[close].end,
                               item_end(tokens, close + 1), prefix))
    return found


class Derivation:
    """Program B's text, the gates of A, and the way back from a place in B to one in A."""

    def __init__(self, text, b_text, a_of_b, gates, in_gated, carried, edits):
        self.text = text
        self.b_text = b_text
        self.a_of_b = a_of_b
        # The gates written as attributes of their own, and whether each is inside a gated item.
        self.gates = gates
        self.in_gated = in_gated
        # How many gates `cfg_attr`s carry.
        self.carried = carried
        self.edits = edits
        # A place inside a replaced attribute is a place at it: B writes `#[a]` where A's gate
        # began, A's `a` keeps its own place further in.
        self.replaced = sorted((start, end) for start, end, _ in edits if end > start)
        self.line_starts = [0] + [m.end() for m in re.finditer("\n", text)]

    def a_position(self, b_offset):
        """The line and column (both from 1) in A of an offset in B."""
        offset = self.a_of_b[min(max(b_offset, 0), len(self.a_of_b) - 1)]
        return self.position(offset)

    def position(self, offset):
        """The line and column (both from 1) in A of an offset in A, the start of the attribute
        B replaced for one inside it."""
        k = bisect.bisect_right(self.replaced, (offset, len(self.text) + 1)) - 1
        if k >= 0 and self.replaced[k][0] <= offset < self.replaced[k][1]:
            offset = self.replaced[k][0]
        line = bisect.bisect_right(self.line_starts, offset) - 1
        return line + 1, offset - self.line_starts[line] + 1


def derive(text, host):
    """Program B for A's `text`, its selectors evaluated for `host`."""
    tokens = lex(text)
    gated = find_gated(tokens)
    every_prefix = {("tolvane",)} | {g.prefix for g in gated}
    edits = [(g.start, g.end, "") for g in gated]
    gates = []
    in_gated = []
    carried = []

    def prefixes_at(offset):
        # Inside a gated item the gates are those under its own path; outside, under any path,
        # a gate is an attribute macro on an item, the same program when replaced by hand.
        around = {g.prefix for g in gated if g.end <= offset < g.item_end}
        return around or every_prefix

    def meaning(gate):
        return evaluate(gate.selector, host), gate.applies

    def rewrite_cfg_attr(open_at, prefixes):
        """The new entries of the `cfg_attr(...)` whose `(` is at `open_at`, None when no gate
        is in it, "" when none is left."""
        entries = split_commas(tokens, open_at + 1, tokens[open_at].close)
        if not entries:
            return None
        out, changed = [text[tokens[entries[0][0]].start:tokens[entries[0][1] - 1].end]], False
        for a, b in entries[1:]:
            entry = text[tokens[a].start:tokens[b - 1].end]
            gate = gate_in(tokens, a, b, prefixes, text)
            if gate is not None and gate.selector is not None:
                changed = True
                carried.append(gate)
                holds, applies = meaning(gate)
                if applies == ["const"]:
                    raise Failure("`attr(.., const)` in `cfg_attr` is an error of its own")
                if applies is None:
                    out += [] if holds else ["cfg(any())"]
                else:
                    out += applies if holds else []
                continue
            if is_cfg_attr(tokens, a, b):
                inner = rewrite_cfg_attr(a + 1, prefixes)
                if inner is not None:
                    changed = True
                    if inner:
                        out.append("cfg_attr(%s)" % inner)
                    continue
            out.append(entry)
        if not changed:
            return None
        return ", ".join(out) if len(out) > 1 else ""

    for i in range(len(tokens)):
        open_at = attribute_at(tokens, i)
        if open_at is None:
            continue
        close = tokens[open_at].close
        start, end = tokens[i].start, tokens[close].end
        if any(g.start == start for g in gated):
            continue
        prefixes = prefixes_at(start)
        inside = any(g.end <= start < g.item_end for g in gated)
        gate = gate_in(tokens, open_at + 1, close, prefixes, text)
        if gate is not None:
            gate.start, gate.end = start, end
            gates.append(gate)
            in_gated.append(inside)
            if gate.selector is None:
                continue
            holds, applies = meaning(gate)
            if applies is None:
                edits.append((start, end, "" if holds else "#[cfg(any())]"))
            elif applies == ["const"]:
                edits += const_edits(tokens, close + 1, start, end, holds)
            else:
                edits.append((start, end, " ".join("#[%s]" % a for a in applies) if holds else ""))
            continue
        if is_cfg_attr(tokens, open_at + 1, close):
            inner = rewrite_cfg_attr(open_at + 2, prefixes)
            if inner is not None:
                edits.append((start, end, "#[cfg_attr(%s)]" % inner if inner else ""))
    b_text, a_of_b = apply_edits(text, edits)
    return Derivation(text, b_text, a_of_b, gates, in_gated, len(carried), edits)


def const_edits(tokens, after, start, end, holds):
    """The edits for `attr(<selector>, const)` at `start..end`, whose fn follows `tokens[after]`:
    `const` in the gate's place when only whitespace lies between, else inserted after the
    fn's attributes and visibility."""
    if not holds:
        return [(start, end, "")]
    k = after
    while k < len(tokens) and attribute_at(tokens, k) is not None:
        k = tokens[k + 1].close + 1
    k = skip_visibility(tokens, k)
    if k >= len(tokens) or tokens[k].text not in ("async", "unsafe", "extern", "fn"):
        raise Failure("cannot find the fn of `attr(.., const)` at %d" % start)
    if k == after:
        return [(start, end, "const")]
    return [(start, end, ""), (tokens[k].start, tokens[k].start, "const ")]


def apply_edits(text, edits):
    """`text` with each (start, end, replacement) made, a replacement no longer than what it
    replaces padded with spaces (its line ends kept); and for each offset of the new text, the
    offset in `text` it stands for."""
    out, a_of_b, at = [], [], 0
    for start, end, new in sorted(edits, key=lambda e: (e[0], e[1])):
        if start < at:
            raise Failure("overlapping edits at %d" % start)
        out.append(text[at:start])
        a_of_b += range(at, start)
        old = text[start:end]
        if len(new) <= len(old) and "\n" not in old[:len(new)]:
            new += "".join(c if c == "\n" else " " for c in old[len(new):])
            a_of_b += range(start, end)
        else:
            a_of_b += [start] * len(new)
        out.append(new)
        at = end
    out.append(text[at:])
    a_of_b += range(at, len(text) + 1)
    return "".join(out), a_of_b


# The derivation itself, checked before any case runs: A, then B with its whitespace runs made
# one space. Every selector here has the same value on every compiler.
DERIVATIONS = [
    ("selectors",
     "#[tolvane::gated] struct S { #[tolvane::before(1.0)] a: u8, #[tolvane::since(1.0)] b: u8 }",
     "struct S { #[cfg(any())] a: u8, b: u8 }"),
    ("attr",
     '#[tolvane::gated] struct S { #[tolvane::attr(since(1.0), doc = "x", allow(unused))] a: u8,'
     ' #[tolvane::attr(before(1.0), deprecated)] b: u8 }',
     'struct S { #[doc = "x"] #[allow(unused)] a: u8, b: u8 }'),
    ("const",
     "#[tolvane::gated] impl S { #[tolvane::attr(since(1.0), const)] pub(crate) fn f() { x }\n"
     "#[tolvane::attr(since(1.0), const)]\nfn g() {} #[tolvane::attr(before(1.0), const)] fn h() {}"
     " #[tolvane::attr(all(), const)] #[inline] unsafe fn i() {} }",
     "impl S { pub(crate) const fn f() { x } const fn g() {} fn h() {} #[inline] const unsafe fn "
     "i() {} }"),
    ("cfg_attr",
     "#[tolvane::gated] struct S { #[cfg_attr(all(), tolvane::since(1.0))] a: u8,"
     " #[cfg_attr(all(), tolvane::before(1.0), allow(unused))] b: u8,"
     ' #[cfg_attr(all(), cfg_attr(any(), tolvane::attr(since(1.0), doc = "y")))] c: u8,'
     " #[cfg_attr(all(), cfg_attr(all(), tolvane::since(1.0)))] d: u8,"
     " #[cfg_attr(all(), allow(unused))] e: u8 }",
     "struct S { a: u8, #[cfg_attr(all(), cfg(any()), allow(unused))] b: u8,"
     ' #[cfg_attr(all(), cfg_attr(any(), doc = "y"))] c: u8, d: u8,'
     " #[cfg_attr(all(), allow(unused))] e: u8 }"),
    ("metavariables",
     "macro_rules! m { ($v:tt) => { #[tolvane::gated] mod x { #[tolvane::since($v)] fn f() {}"
     " #[$crate::__tv::before(1.0)] fn g() {} #[tolvane::nightly] fn h() {} } } }",
     "macro_rules! m { ($v:tt) => { mod x { #[tolvane::since($v)] fn f() {}"
     " #[$crate::__tv::before(1.0)] fn g() {} #[cfg(any())] fn h() {} } } }"),
    ("prefixes",
     "#[tv::gated(tv)] struct S { #[tv::before(1.0)] a: u8, #[tolvane::before(1.0)] b: u8,"
     " #[::tv::before(1.0)] c: u8 } #[$crate::__tv::gated($crate::__tv)] struct T {"
     " #[$crate::__tv::before(1.0)] a: u8, #[r#tolvane::before(1.0)] b: u8 }"
     " #[tolvane::gated] struct U { #[r#tolvane::before(1.0)] a: u8, #[tv::before(1.0)] b: u8 }",
     "struct S { #[cfg(any())] a: u8, #[tolvane::before(1.0)] b: u8, #[cfg(any())] c: u8 }"
     " struct T { #[cfg(any())] a: u8, #[r#tolvane::before(1.0)] b: u8 }"
     " struct U { #[cfg(any())] a: u8, #[tv::before(1.0)] b: u8 }"),
    ("items outside",
     "#[tolvane::since(1.0)] fn f() {} #[tolvane::before(1.0)] fn g() {}"
     " m!(#[tolvane::before(1.0)] x);",
     "fn f() {} #[cfg(any())] fn g() {} m!(#[cfg(any())] x);"),
    ("no gates",
     "#[tolvane::gated] fn f() { let s = \"#[tolvane::before(1.0)]\"; let c = '#'; 'a: loop {}"
     " /* #[tolvane::before(1.0)] /* nested */ */ let r = r#\"#[tolvane::before(1.0)]\"#; }"
     " #[gated] struct S { #[cfg(any())] a: u8 }",
     "fn f() { let s = \"#[tolvane::before(1.0)]\"; let c = '#'; 'a: loop {}"
     " /* #[tolvane::before(1.0)] /* nested */ */ let r = r#\"#[tolvane::before(1.0)]\"#; }"
     " #[gated] struct S { #[cfg(any())] a: u8 }"),
]


def check_derivations():
    """Fails unless every row of DERIVATIONS derives as written, and every token of each B that
    no edit made stands for the same token of A."""
    host = Host("release: 1.63.0\ncommit-date: 2022-08-10\n", None)
    for name, a, want in DERIVATIONS:
        d = derive(a, host)
        got = re.sub(r"\s+", " ", d.b_text).strip()
        if got != want:
            raise Failure("the derivation of B is wrong (%s):\n A    %s\n want %s\n got  %s" %
                          (name, a, want, got))
        made = [(start, end) for start, end, _ in d.edits]
        for t in lex(d.b_text):
            at = d.a_of_b[t.start]
            if not any(start <= at <= end for start, end in made) and \
                    a[at:at + len(t.text)] != t.text:
                raise Failure("B's %r at %d maps to A's %r (%s)" %
                              (t.text, t.start, a[at:at + len(t.text)], name))


# ---------------------------------------------------------------------------------------------
# The cases.


class Case:
    """A program to test: its text and what its directives ask."""

    def __init__(self, name, text):
        self.name = name
        self.text = text
        self.kind = "differential"
        self.output = None
        self.needs = []
        for line in text.splitlines():
            m = re.match(r"//\s*(expect|output|needs):\s?(.*)$", line)
            if not m:
                if line.startswith("//") or not line.strip():
                    continue
                break
            key, value = m.groups()
            if key == "expect":
                if value.strip() != "gate-error":
                    raise Failure("%s: unknown expectation %r" % (name, value))
                self.kind = "gate-error"
            elif key == "output":
                self.output = (self.output or "") + value + "\n"
            else:
                self.needs += value.split()


def read_cases(pattern):
    """The cases in differential/ whose names hold `pattern`."""
    return [Case(p.stem, p.read_text()) for p in sorted(CASES.glob("*.rs")) if pattern in p.stem]


class Variant:
    """One compiler as the test uses it: the rustc, the plug-in built for it (perhaps under a
    pretended version) and the version B's selectors are evaluated for."""

    def __init__(self, tc, label, host):
        self.tc = tc
        self.label = label
        self.host = host
        self.work = tc.out / "differential"
        self.externs = {"tolvane": tc.plugin}

    def build_support(self):
        """The test's own proc-macro crates, built by this rustc."""
        out = self.work / "support"
        out.mkdir(parents=True, exist_ok=True)
        for source in sorted(SUPPORT.glob("*.rs")):
            self.tc.run(self.tc.rustc + ["--edition", "2021", "--crate-type", "proc-macro",
                                         "--crate-name", source.stem, "--out-dir", str(out),
                                         str(source)])
            built = sorted(out.glob("lib%s.*" % source.stem))
            if not built:
                raise Failure("rustc built no %s crate" % source.stem)
            self.externs[source.stem] = str(built[0])


def pretend_host(line):
    """The version a plug-in built under TOLVANE_PRETEND_RUSTC_VERSION=`line` sees."""
    m = re.fullmatch(r"rustc (\S+)(?: \(\w+ (\d{4}-\d\d-\d\d)\))?", line.strip())
    if not m:
        raise Failure("cannot read the pretended version %r" % line)
    return Host("release: %s\ncommit-date: %s\n" % (m.group(1), m.group(2) or ""), None)


def compile_program(variant, directory, name, text, needs):
    """Writes `text` as `<directory>/<name>.rs` and compiles it, from that directory so that
    rustc names the file the same way for A and B; gives (exit code, diagnostics, binary)."""
    directory.mkdir(parents=True, exist_ok=True)
    (directory / (name + ".rs")).write_text(text)
    binary = directory / name
    if binary.exists():
        binary.unlink()
    cmd = variant.tc.rustc + ["--edition", "2021", "--crate-type", "bin", "--crate-name", name,
                              "--error-format=json", "-o", name, name + ".rs"]
    for crate in ["tolvane"] + needs:
        if crate not in variant.externs:
            raise Failure("no crate %r among the test's own" % crate)
        cmd += ["--extern", "%s=%s" % (crate, variant.externs[crate])]
    proc = variant.tc.run(cmd, check=False, cwd=directory)
    diagnostics = [json.loads(line) for line in proc.stderr.splitlines() if line.startswith("{")]
    if proc.returncode != 0 and not any(d.get("level") == "error" for d in diagnostics):
        raise Failure("rustc failed on %s without an error:\n%s" % (directory / name,
                                                                    proc.stderr))
    return proc.returncode, diagnostics, binary


def run_program(binary):
    """The exit status, output and error output of a run."""
    # The limit only stops a program that hangs; nothing is judged by the time it takes.
    proc = subprocess.run([str(binary)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, cwd=str(binary.parent), timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def primary(d):
    """A diagnostic's primary span, or None."""
    spans = [s for s in d.get("spans") or [] if s.get("is_primary")]
    return spans[0] if spans else None


def summary_line(d):
    """Whether a diagnostic only sums up the others ("aborting due to", "N warnings emitted",
    "For more information"), which says nothing of its own."""
    return not d.get("spans") and not d.get("code") and (
        d.get("level") == "failure-note" or re.match(
            r"aborting due to|\d+ warnings? emitted",
            d.get("message", "")))


def keyed(diagnostics, file_name, position):
    """Each diagnostic as (its kind and place, its message), sorted; `position` turns an offset
    in the case's file into a line and column of A."""
    out = []
    for d in diagnostics:
        if summary_line(d):
            continue
        code = (d.get("code") or {}).get("code")
        kind = d["level"] + ("[%s]" % code if code else "")
        span = primary(d)
        if span is None:
            place = "-"
        elif span["file_name"] == file_name:
            place = "%s:%d:%d" % ((file_name,) + position(span["byte_start"]))
        else:
            place = "%s:%d:%d" % (span["file_name"], span["line_start"], span["column_start"])
        out.append(("%s %s" % (place, kind), d["message"].split("\n")[0]))
    return sorted(out)


def differences(a, b):
    """The kinds and places that one of `a` and `b` has and the other lacks, as lines. They are
    compared as sets: rustc reports a diagnostic of one kind once at one place, and attributes
    that B writes one after another are all at the place of the gate they replace in A."""
    lines = []
    in_a = set(k for k, _ in a)
    in_b = set(k for k, _ in b)
    shown = set()
    for side, entries, other in (("A", a, in_b), ("B", b, in_a)):
        for key, message in entries:
            if key not in other and (side, key) not in shown:
                shown.add((side, key))
                lines.append("  %s only: %s  %s" % (side, key, message))
    return lines


def run_differential(variant, case, derivation, directory):
    """Compiles A and B, checks B, compares their diagnostics and runs; a note when alike."""
    name = case.name
    code_a, diags_a, bin_a = compile_program(variant, directory / "a", name, case.text,
                                             case.needs)
    code_b, diags_b, bin_b = compile_program(variant, directory / "b", name,
                                             derivation.b_text, case.needs)
    file_name = name + ".rs"
    where = "B is %s" % (directory / "b" / file_name)
    if code_b != 0:
        errors = [d["rendered"] for d in diags_b if d.get("level") == "error" and
                  d.get("rendered")]
        raise Failure("B does not compile, so B is wrong (%s):\n%s" % (where, "".join(errors)))
    keys_a = keyed(diags_a, file_name, derivation.position)
    keys_b = keyed(diags_b, file_name, derivation.a_position)
    problems = differences(keys_a, keys_b)
    if problems:
        problems.insert(0, "diagnostics differ (kind and place; %s):" % where)
    run_b = run_program(bin_b)
    if case.output is not None and run_b[1] != case.output:
        raise Failure("B prints other than its `// output:` lines, so B is wrong (%s):\n%s" %
                      (where, "".join(difflib.unified_diff(
                          case.output.splitlines(True), run_b[1].splitlines(True),
                          "wanted", "B"))))
    if code_a == 0:
        run_a = run_program(bin_a)
        if run_a[:2] != run_b[:2]:
            problems.append("runs differ (exit %d and %d; %s):" % (run_a[0], run_b[0], where))
            problems += ["  " + line.rstrip("\n") for line in difflib.unified_diff(
                run_a[1].splitlines(True), run_b[1].splitlines(True), "A", "B")]
            problems += ["  A: " + line for line in run_a[2].splitlines()[:5]]
    elif not problems:
        problems.append("A does not compile, B does, with the same kinds and places")
    if problems:
        raise Failure("\n".join(problems))
    warnings = sum(1 for key, _ in keys_a if " warning" in key)
    return "%d gates, %d warnings alike" % (len(derivation.gates) + derivation.carried,
                                            warnings)


def run_gate_error(variant, case, derivation, directory):
    """Compiles A and checks that each gate inside a gated item, and nothing else, has the
    error that a gate cannot stand there, spanning exactly the gate."""
    name = case.name
    _, diags, _ = compile_program(variant, directory / "a", name, case.text, case.needs)
    want = {(g.start, g.end) for g, inside in zip(derivation.gates, derivation.in_gated)
            if inside}
    if not want:
        raise Failure("the case has no gate inside a gated item")
    got = {}
    for d in diags:
        span = primary(d)
        if (d.get("level") == "error" and d["message"].startswith(GATE_ERROR) and span
                and span["file_name"] == name + ".rs"):
            got[(span["byte_start"], span["byte_end"])] = d["message"]
    problems = []
    for start, end in sorted(want - set(got)):
        problems.append("  %d:%d: no \"%s ...\" error at `%s`" % (
            derivation.position(start) + (GATE_ERROR, case.text[start:end])))
    for start, end in sorted(set(got) - want):
        problems.append("  %d:%d: %s, under `%s` instead of a whole gate" % (
            derivation.position(start) + (got[(start, end)], case.text[start:end])))
    if problems:
        others = [d["rendered"] for d in diags if d.get("level") == "error" and
                  d.get("rendered") and not d["message"].startswith(GATE_ERROR)]
        raise Failure("\n".join(problems) + ("\n  rustc says:\n" + "".join(others)[:3000]
                                             if others else ""))
    return "%d gate errors" % len(want)


def run_case(variant, case):
    """Runs one case on one compiler: a note when it passes, a Failure that says why not."""
    derivation = derive(case.text, variant.host)
    directory = variant.work / case.name
    if case.kind == "gate-error":
        return run_gate_error(variant, case, derivation, directory)
    return run_differential(variant, case, derivation, directory)


# ---------------------------------------------------------------------------------------------
# Random gated programs. Every gate's truth reaches the output: each function folds the values
# it meets into one number, in order, and `main` prints it.

# Selectors that differ between the compilers the test runs on (and the pretended ones).
SELECTORS = [
    "since(1.0)", "before(1.0)", "stable", "nightly", "not(nightly)", "any(beta, nightly)",
    "since(1.60)", "before(1.60)", "since(1.70)", "before(1.80)", "all(stable, since(1.56))",
    "since(1.90)", "not(since(1.66))", "since(2023-01-01)", "before(2024-06-01)",
]

# What `attr` gates apply in the generated programs: lint levels, which rustc calls unused on a
# macro invocation. (Not `doc`: rustc 1.63 panics on a doc attribute that `cfg_attr` puts on a
# `for` expression.)
ATTRIBUTES = ["allow(unused)", "allow(unused_mut), allow(unused_variables)", "warn(unused_parens)"]

PRELUDE = """\
fn mix(acc: &mut i64, v: i64) {
    *acc = acc.wrapping_mul(31).wrapping_add(v);
}
fn one(v: i64) -> i64 {
    v
}
fn seven() -> i64 {
    7
}
fn hash_of<T: std::fmt::Debug>(t: &T) -> i64 {
    format!("{:?}", t).bytes().fold(0i64, |a, b| a.wrapping_mul(131).wrapping_add(b as i64))
}
macro_rules! mixm {
    ($acc:expr, $v:expr) => {
        mix(&mut $acc, $v)
    };
}
"""


class Generator:
    """Writes one program: gated structs, enums and impls, and gated functions whose statements,
    arms, elements, arguments and parameters carry gates; with `fragments`, also gated
    functions that `macro_rules!` builds from expression, block, literal and type fragments,
    some of which hold gates themselves."""

    def __init__(self, seed, functions, fragments):
        self.r = random.Random(seed)
        self.functions = functions
        self.fragments = fragments
        self.fresh = 0
        self.types = []

    def name(self, stem):
        self.fresh += 1
        return "%s%d" % (stem, self.fresh)

    def k(self):
        return str(self.r.randint(1, 99))

    def selector(self):
        return self.r.choice(SELECTORS)

    def gate(self, selector=None):
        selector = selector or self.selector()
        form = self.r.random()
        if form < 0.1:
            return "#[cfg_attr(all(), tolvane::%s)] " % selector
        if form < 0.15:
            return "#[::tolvane::%s] " % selector
        return "#[tolvane::%s] " % selector

    def maybe(self, p=0.6):
        """A gate or none, where either leaves a program that compiles; some apply attributes."""
        roll = self.r.random()
        if roll < 0.08:
            return "#[tolvane::attr(%s, %s)] " % (self.selector(), self.r.choice(ATTRIBUTES))
        return self.gate() if roll < p else ""

    def pair(self):
        """Two gates of which exactly one holds."""
        s = self.selector()
        return self.gate(s), self.gate("not(%s)" % s)

    def items(self):
        """A gated struct, tuple struct, enum and impl; `types` keeps the selectors of their
        gates, for statements that use them."""
        s, b, c, t = self.name("St"), self.selector(), self.selector(), self.name("Tu")
        v, y = self.selector(), self.selector()
        e = self.name("En")
        g1, g2 = self.pair()
        text = """
#[tolvane::gated]
#[derive(Debug, Default, Clone)]
struct {s} {{
    a: i64,
    {gb}b: i64,
    {gc}c: u8,
}}

#[tolvane::gated]
#[derive(Debug, Default)]
struct {t}({g0}u8, i64, {g3}u16);

#[tolvane::gated]
#[derive(Debug)]
enum {e} {{
    A,
    {gv}B(i64),
    C {{ x: i64, {gy}y: u8 }},
}}

#[tolvane::gated]
impl {s} {{
    {g1}fn val(&self) -> i64 {{
        self.a * {k1}
    }}
    {g2}fn val(&self) -> i64 {{
        self.a + {k2}
    }}
}}
""".format(s=s, t=t, e=e, gb=self.gate(b), gc=self.gate(c), g0=self.maybe(), g3=self.maybe(),
           gv=self.gate(v), gy=self.gate(y), g1=g1, g2=g2, k1=self.k(), k2=self.k())
        self.types.append((s, b, t, e, v, y))
        return text

    def statement(self, depth):
        """The lines of one statement (sometimes with a few ungated ones that use it), nested
        blocks only below `depth` 2."""
        kinds = ["let", "call", "method", "macro", "match_arg", "array", "tuple", "args",
                 "inner_fn", "params", "closure", "tail"]
        if self.types:
            kinds += ["struct_expr", "pattern", "enum"]
        if depth < 2:
            kinds += ["block", "if", "for", "match"]
        kind = self.r.choice(kinds)
        g, k = self.maybe, self.k
        if kind == "let":
            return ["%slet x = x.wrapping_mul(%s).wrapping_add(%s);" % (g(), k(), k()),
                    "mix(&mut acc, x);"]
        if kind == "call":
            return ["%smix(&mut acc, %s);" % (g(), k())]
        if kind == "method":
            return ["%sv.push(%s);" % (g(), k())]
        if kind == "macro":
            return ["%smixm!(acc, %s);" % (g(), k())]
        if kind == "match_arg":
            return ["mix(&mut acc, match x.rem_euclid(5) { %s0 => %s, %s1 | 2 => %s, "
                    "%sr if r > 3 => r * %s, _ => %s });" % (g(), k(), g(), k(), g(), k(), k())]
        if kind == "array":
            return ["let arr = [%s, %s%s, %s%s];" % (k(), g(), k(), g(), k()),
                    "for e in arr.iter() { mix(&mut acc, *e); }",
                    "mix(&mut acc, arr.len() as i64);"]
        if kind == "tuple":
            return ['let t = (%s, %s%su8, %s"%s", %si16);' % (k(), g(), k(), g(), k(), k()),
                    "mix(&mut acc, hash_of(&t));"]
        if kind == "args":
            a, b = self.pair()
            return ["mix(&mut acc, one(%s%s, %s%s));" % (a, k(), b, k())]
        if kind == "inner_fn":
            a, b = self.pair()
            f = self.name("f")
            return ["%sfn %s() -> i64 { %s }" % (a, f, k()),
                    "%sfn %s() -> i64 { %s }" % (b, f, k()), "mix(&mut acc, %s());" % f]
        if kind == "params":
            a, b = self.pair()
            p, q = self.name("p"), self.name("q")
            return ["fn %s(%sw: u8, %sw: u16) -> i64 {" % (p, a, b),
                    "    std::mem::size_of_val(&w) as i64 * 100 + w as i64", "}",
                    "fn %s<%sT: Into<i64>, %sT: Into<i64> + Copy>(t: T) -> i64 { t.into() }" %
                    ((q,) + self.pair()),
                    "mix(&mut acc, %s(%s) + %s(3u8));" % (p, k(), q)]
        if kind == "closure":
            a, b = self.pair()
            c = self.name("c")
            return ["let %s = |%sw: u8, %sw: u16| std::mem::size_of_val(&w) as i64 + w as i64;"
                    % (c, a, b), "mix(&mut acc, %s(%s));" % (c, k())]
        if kind == "tail":
            return ["%s{" % g(), "    mix(&mut acc, %s);" % k(),
                    "    %smix(&mut acc, %s)" % (g(), k()), "}"]
        if kind in ("struct_expr", "pattern", "enum"):
            s, b, t, e, v, y = self.r.choice(self.types)
        if kind == "struct_expr":
            return ["let b = %s;" % k(),
                    "let s = %s { a: %s, %sb, ..Default::default() };" % (s, k(), self.gate(b)),
                    "mix(&mut acc, hash_of(&s) + s.val());",
                    "mix(&mut acc, hash_of(&%s::default()));" % t]
        if kind == "pattern":
            return ["let %s { a, %sb, .. } = %s { a: %s, ..Default::default() };" %
                    (s, self.gate(b), s, k()),
                    "mix(&mut acc, a);", "%smix(&mut acc, b);" % self.gate(b)]
        if kind == "enum":
            return ["mix(&mut acc, hash_of(&%s::C { x: %s, %sy: %s }));" %
                    (e, k(), self.gate(y), k()),
                    "%smix(&mut acc, hash_of(&%s::B(%s)));" % (self.gate(v), e, k()),
                    "mix(&mut acc, match %s::A { %s::A => %s, %s%s::B(w) => w, "
                    "%s::C { x, .. } => x });" % (e, e, k(), self.gate(v), e, e)]
        body = self.statements(depth + 1)
        if kind == "block":
            return ["%s{" % g()] + indent(body) + ["}"]
        if kind == "if":
            return (["%sif x.rem_euclid(2) == 0 {" % g()] + indent(body) + ["} else {"] +
                    indent(self.statements(depth + 1)) + ["}"])
        if kind == "for":
            return (["%sfor i in 0..%d {" % (g(), self.r.randint(1, 3)),
                     "    mix(&mut acc, i);"] + indent(body) + ["}"])
        return (["%smatch x.rem_euclid(3) {" % g(), "    %s0 => {" % g()] + indent(body, 2) +
                ["    }", "    %s1 => mix(&mut acc, %s)," % (g(), k()), "    _ => {}", "}"])

    def statements(self, depth):
        out = []
        for _ in range(self.r.randint(1, 4 if depth else 8)):
            out += self.statement(depth)
        return out

    def function(self, name):
        """A gated fn of random statements that folds what it meets into `acc`."""
        return "\n".join(
            ["#[tolvane::gated]", "fn %s(n: i64) -> i64 {" % name, "    let mut acc: i64 = 0;",
             "    let x: i64 = n;", "    let mut v: Vec<i64> = Vec::new();"] +
            indent(self.statements(0)) +
            ["    for e in &v {", "        mix(&mut acc, *e);", "    }", "    v.clear();",
             "    acc", "}", ""])

    def fragment_function(self, name):
        """A `macro_rules!` that builds a gated fn from fragments, and its call."""
        g1, g2 = self.pair()
        m1, m2 = self.pair()
        l1, l2 = self.pair()
        return """
macro_rules! make_{f} {{
    ($e:expr, $b:block, $l:literal, $t:ty) => {{
        #[tolvane::gated]
        fn {f}(n: i64) -> i64 {{
            let mut acc: i64 = n;
            {g1}let k: i64 = {k1};
            {g2}let k: i64 = {k2};
            mix(&mut acc, $e * k);
            mix(&mut acc, -$e);
            mix(&mut acc, $b * 2);
            mix(&mut acc, $l.abs() as i64);
            let w: $t = Default::default();
            mix(&mut acc, hash_of(&w));
            {g3}mix(&mut acc, $e);
            macro_rules! twice {{
                ($v:expr) => {{
                    {g4}mix(&mut acc, $v * 2);
                    {g5}mix(&mut acc, $v + 2);
                }};
            }}
            twice!(n - {k3});
            acc
        }}
    }};
}}
make_{f}!(
    match seven() {{ {m1}7 => {k4}, {m2}8 => {k10}, _ => {k5} }} + {k6},
    {{ {l1}let q = {k7}; {l2}let q = {k8}; q - 1 }},
    -{k9}i32,
    (u8, i16)
);
""".format(f=name, g1=g1, g2=g2, m1=m1, m2=m2, l1=l1, l2=l2, g3=self.maybe(), g4=self.maybe(),
           g5=self.maybe(), k1=self.k(), k2=self.k(), k3=self.k(), k4=self.k(),
           k5=self.k(), k6=self.k(), k7=self.k(), k8=self.k(), k9=self.k(), k10=self.k())

    def program(self):
        """The whole program, whose `main` prints every function's value for three inputs."""
        parts = ["#![allow(dead_code)]", PRELUDE]
        calls = []
        for i in range(self.functions):
            if i % 4 == 0:
                parts.append(self.items())
            name = "g%d" % i
            if self.fragments and i % 3 == 2:
                parts.append(self.fragment_function(name))
            else:
                parts.append(self.function(name))
            calls.append('    println!("%s {:?}", (%s(1), %s(-3), %s(10)));' % ((name,) * 4))
        for s, _, t, _, _, _ in self.types:
            calls.append('    println!("{:?} {:?}", %s::default(), %s::default());' % (s, t))
        parts.append("fn main() {\n%s\n}\n" % "\n".join(calls))
        return "\n".join(parts)


def indent(lines, levels=1):
    return ["    " * levels + line for line in lines]


# The generated programs: (name, seed, functions, with fragments). Many functions go into one
# program, so that all of them cost a few dozen rustc invocations (seconds, see the stage).
GENERATED = [("generated_plain_%d" % seed, seed, 60, False) for seed in range(1, 9)] + [
    ("generated_fragments_%d" % seed, seed, 36, True) for seed in range(9, 13)]


def generated_cases(pattern):
    """The generated programs whose names hold `pattern`, as cases."""
    return [Case(name, Generator(seed, functions, fragments).program())
            for name, seed, functions, fragments in GENERATED if pattern in name]


# ---------------------------------------------------------------------------------------------


def variants(args):
    """The real compiler, then the same compiler with the plug-in built under each pretended
    version."""
    tc = harness.Toolchain(args.name, args.cargo, args.rustc, args.jobs)
    tc.build_plugin()
    out = [Variant(tc, args.name, tc.host)]
    for line in args.pretend:
        host = pretend_host(line)
        slug = re.sub(r"[^\w.-]+", "-", host.release + (
            "-" + host.date.isoformat() if host.date else ""))
        pt = harness.Toolchain("%s-as-%s" % (args.name, slug), args.cargo, args.rustc,
                               args.jobs)
        pt.env["TOLVANE_PRETEND_RUSTC_VERSION"] = line
        pt.build_plugin()
        out.append(Variant(pt, "%s as %s" % (args.name, host.describe()), host))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--name", required=True)
    parser.add_argument("--cargo", required=True)
    parser.add_argument("--rustc", required=True)
    parser.add_argument("--pretend", action="append", default=[])
    parser.add_argument("--filter", default="")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS") or 2))
    args = parser.parse_args()
    try:
        check_derivations()
        runs = variants(args)
        for v in runs:
            v.build_support()
        cases = read_cases(args.filter) + generated_cases(args.filter)
    except Failure as e:
        print("[%s] %s" % (args.name, e))
        return 1
    failed = 0
    for v in runs:
        print("[%s] %s sees %s; %d cases" % (v.label, " ".join(v.tc.rustc), v.host.describe(),
                                             len(cases)), flush=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
            futures = [(case, pool.submit(run_case, v, case)) for case in cases]
            for case, future in futures:
                try:
                    print("[%s] %s: ok (%s)" % (v.label, case.name, future.result()), flush=True)
                except (Failure, subprocess.SubprocessError) as e:
                    failed += 1
                    print("[%s] %s: FAILED\n%s" % (v.label, case.name, e), flush=True)
    print("[%s] %s" % (args.name, "FAILED: %d" % failed if failed else "all passed"), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
