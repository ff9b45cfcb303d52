#!/usr/bin/env python3
"""Puts tolvane attributes in front of the items of a Rust source file.

A small Rust lexer turns the text into token trees (delimited groups as one tree); the rewriter
then finds items where a statement or item may start (the beginning of a file or of a block,
after `;`, `}` or an inner attribute, and at the start of a macro repetition `$(...)`), walks back
over their qualifiers, visibility, fragments (`$vis`), repetitions of attributes and outer
attributes, and inserts text at the item's first token. It descends into blocks and into the
transcribers of `macro_rules!` (never into their matchers, and never into the arguments of a
macro call, where a change would alter what the macro matches).

Modes, for a file's text:
  since       `#[tolvane::since(1.0)]` before every item this finds;
  inline      `#[tolvane::attr(since(1.0), inline)]` before every fn with a body and no
              `#[inline]` of its own;
  inline-ref  what `inline` should expand to: `#[inline]` in the same places;
  const       `#[tolvane::attr(all(), const)]` before every fn that is not already const or async;
  const-ref   what `const` should expand to: `const` in front of the qualifiers `unsafe`,
              `extern "abi"` that directly precede `fn`, or in front of `fn`;
  const-anon  `#[tolvane::attr(all(), const)]` before every `const _` item, which is no fn;
  const-anon-off  the same with a false selector, `any()`.
Every insertion stays on the line where the item starts, so diagnostics keep their lines.

Usage: rewrite.py MODE FILE...    rewrites the files in place, prints how many insertions.
Only the Python standard library is used.
"""

import sys

MODES = {
    "since": "#[tolvane::since(1.0)] ",
    "inline": "#[tolvane::attr(since(1.0), inline)] ",
    "inline-ref": "#[inline] ",
    "const": "#[tolvane::attr(all(), const)] ",
    "const-ref": "const ",
    "const-anon": "#[tolvane::attr(all(), const)] ",
    "const-anon-off": "#[tolvane::attr(any(), const)] ",
}


class LexError(Exception):
    pass


class Token:
    """A leaf: kind is "ident", "lifetime", "literal" or "punct"; `start` is its offset."""

    def __init__(self, kind, text, start):
        self.kind = kind
        self.text = text
        self.start = start

    def is_ident(self, *names):
        return self.kind == "ident" and (not names or self.text in names)

    def is_punct(self, chars):
        return self.kind == "punct" and self.text in chars

    def __repr__(self):
        return "%s(%r)" % (self.kind, self.text)


class Group:
    """A delimited group: `open` is one of "(", "[", "{"; `start` is the offset of the opening
    delimiter and `end` that of the closing one."""

    kind = "group"

    def __init__(self, open, start):
        self.open = open
        self.start = start
        self.end = None
        self.children = []

    def is_ident(self, *names):
        return False

    def is_punct(self, chars):
        return False

    def __repr__(self):
        return "Group(%s %r)" % (self.open, self.children)


IDENT_START = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_")
IDENT_CONT = IDENT_START | set("0123456789")
CLOSE = {")": "(", "]": "[", "}": "{"}


def is_ident_start(c):
    return c in IDENT_START or (ord(c) > 127 and c.isidentifier())


def is_ident_cont(c):
    return c in IDENT_CONT or (ord(c) > 127 and ("a" + c).isidentifier())


def lex(text):
    """Returns the token trees of `text`, comments and whitespace dropped."""
    root = Group(None, 0)
    stack = [root]
    i, n = 0, len(text)

    def ident_end(j):
        while j < n and is_ident_cont(text[j]):
            j += 1
        return j

    def quoted_end(j, quote):
        # j is just after the opening quote; returns the offset after the closing one.
        while j < n:
            c = text[j]
            if c == "\\":
                j += 2
                continue
            if c == quote:
                return j + 1
            j += 1
        raise LexError("unterminated literal at offset %d" % i)

    def raw_end(j):
        # j is at the `#`s or the quote after the `r` of a raw string.
        hashes = 0
        while j < n and text[j] == "#":
            hashes += 1
            j += 1
        if j >= n or text[j] != '"':
            raise LexError("malformed raw string at offset %d" % i)
        close = '"' + "#" * hashes
        k = text.find(close, j + 1)
        if k < 0:
            raise LexError("unterminated raw string at offset %d" % i)
        return k + len(close)

    def suffix_end(j):
        return ident_end(j) if j < n and is_ident_start(text[j]) else j

    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
        elif text.startswith("//", i):
            k = text.find("\n", i)
            i = n if k < 0 else k
        elif text.startswith("/*", i):
            depth, j = 1, i + 2
            while depth and j < n:
                if text.startswith("/*", j):
                    depth, j = depth + 1, j + 2
                elif text.startswith("*/", j):
                    depth, j = depth - 1, j + 2
                else:
                    j += 1
            if depth:
                raise LexError("unterminated block comment at offset %d" % i)
            i = j
        elif c in "([{":
            group = Group(c, i)
            stack[-1].children.append(group)
            stack.append(group)
            i += 1
        elif c in ")]}":
            if len(stack) == 1 or stack[-1].open != CLOSE[c]:
                raise LexError("unbalanced %r at offset %d" % (c, i))
            stack.pop().end = i
            i += 1
        elif c == '"':
            j = suffix_end(quoted_end(i + 1, '"'))
            stack[-1].children.append(Token("literal", text[i:j], i))
            i = j
        elif c == "'":
            # A char literal or a lifetime: 'a' and '\n' are chars, 'a and 'static lifetimes.
            if i + 1 < n and text[i + 1] == "\\":
                j = suffix_end(quoted_end(i + 1, "'"))
                stack[-1].children.append(Token("literal", text[i:j], i))
            elif i + 2 < n and text[i + 2] == "'":
                j = suffix_end(i + 3)
                stack[-1].children.append(Token("literal", text[i:j], i))
            elif i + 1 < n and is_ident_start(text[i + 1]):
                j = ident_end(i + 1)
                stack[-1].children.append(Token("lifetime", text[i:j], i))
            else:
                raise LexError("stray quote at offset %d" % i)
            i = j
        elif c.isdigit():
            j = ident_end(i)
            # A fractional part, but not a range `1..2` nor a method call `1.max(2)`.
            if j + 1 < n and text[j] == "." and text[j + 1].isdigit():
                j = ident_end(j + 1)
            stack[-1].children.append(Token("literal", text[i:j], i))
            i = j
        elif is_ident_start(c):
            j = ident_end(i)
            word = text[i:j]
            if word in ("r", "br") and j < n and (text[j] == '"' or text[j] == "#") and not (
                word == "r" and text[j] == "#" and j + 1 < n and is_ident_start(text[j + 1])
            ):
                j = suffix_end(raw_end(j))
                stack[-1].children.append(Token("literal", text[i:j], i))
            elif word == "r" and j + 1 < n and text[j] == "#":
                j = ident_end(j + 1)
                stack[-1].children.append(Token("ident", text[i:j], i))
            elif word == "b" and j < n and text[j] in "\"'":
                j = suffix_end(quoted_end(j + 1, text[j]))
                stack[-1].children.append(Token("literal", text[i:j], i))
            else:
                stack[-1].children.append(Token("ident", word, i))
            i = j
        else:
            stack[-1].children.append(Token("punct", c, i))
            i += 1
    if len(stack) != 1:
        raise LexError("unclosed %r at offset %d" % (stack[-1].open, stack[-1].start))
    return root.children


# ---------------------------------------------------------------------------------------------
# Finding items.

ITEM_KEYWORDS = {"fn", "struct", "enum", "union", "trait", "impl", "type", "const", "static", "use"}
# What may stand between an item's visibility and its keyword.
QUALIFIERS = {
    "fn": {"const", "async", "unsafe", "extern", "default"},
    "impl": {"unsafe", "default"},
    "trait": {"unsafe"},
}


class Item:
    """An item found in a sequence: `seq[first:keyword]` are its attributes and qualifiers."""

    def __init__(self, seq, first, keyword, in_macro):
        self.seq = seq
        self.first = first
        self.keyword = keyword
        self.in_macro = in_macro

    @property
    def kind(self):
        return self.seq[self.keyword].text

    def qualifiers(self):
        return {t.text for t in self.seq[self.first : self.keyword] if t.kind == "ident"}

    def has_attribute(self, name):
        for k in range(self.first, self.keyword - 1):
            t, g = self.seq[k], self.seq[k + 1]
            if t.is_punct("#") and g.kind == "group" and g.open == "[" and g.children:
                if g.children[0].is_ident(name):
                    return True
        return False

    def has_body(self):
        """For a fn: whether its signature ends in a block rather than `;`."""
        for t in self.seq[self.keyword + 1 :]:
            if t.is_punct(";"):
                return False
            if t.kind == "group" and t.open == "{":
                return True
        return False

    def const_position(self):
        """Where `const` goes in a fn: before the `unsafe`/`extern "abi"`/`async` run before fn."""
        k = self.keyword
        seq = self.seq
        while k > self.first:
            prev = seq[k - 1]
            if prev.is_ident("unsafe", "async", "extern"):
                k -= 1
            elif prev.kind == "literal" and k - 2 >= self.first and seq[k - 2].is_ident("extern"):
                k -= 1
            else:
                break
        return seq[k].start


def at(seq, i):
    return seq[i] if 0 <= i < len(seq) else None


def is_group(t, open=None):
    return t is not None and t.kind == "group" and (open is None or t.open == open)


def repetition_ending_at(seq, j):
    """If seq[j] ends a macro repetition `$( ... ) sep? op`, the index of its `$` and its group."""
    if not seq[j].is_punct("*+?"):
        return None
    k = j - 1
    if k >= 0 and seq[k].kind != "group":
        k -= 1  # a separator
    if k >= 1 and seq[k].kind == "group" and seq[k].open == "(" and seq[k - 1].is_punct("$"):
        return k - 1, seq[k]
    return None


def holds_items(group):
    return any(t.is_punct(";") or (t.kind == "group" and t.open == "{") for t in group.children)


def item_start(seq, i, start_is_boundary):
    """The index of the first token of the item whose keyword is seq[i], or None when seq[i]
    does not stand where an item may start."""
    qualifiers = QUALIFIERS.get(seq[i].text, set())
    j = i - 1
    while j >= 0:
        t = seq[j]
        repetition = repetition_ending_at(seq, j)
        if t.kind == "ident" and (t.text == "pub" or t.text in qualifiers):
            j -= 1
        elif t.kind == "literal" and j >= 1 and seq[j - 1].is_ident("extern"):
            j -= 1
        elif t.kind == "group" and t.open == "(" and j >= 1 and seq[j - 1].is_ident("pub"):
            j -= 1
        elif t.kind == "ident" and j >= 1 and seq[j - 1].is_punct("$") and t.text != "crate":
            j -= 2  # a fragment such as $vis
        elif t.kind == "group" and t.open == "[" and j >= 1 and seq[j - 1].is_punct("#"):
            j -= 2  # an outer attribute
        elif repetition is not None and not holds_items(repetition[1]):
            j = repetition[0] - 1  # such as $(#[$attr])* or $($vis)*
        else:
            break
    if j < 0:
        return 0 if start_is_boundary else None
    t = seq[j]
    if t.is_punct(";") or (t.kind == "group" and t.open == "{"):
        return j + 1
    if is_group(t, "[") and j >= 2 and seq[j - 1].is_punct("!") and seq[j - 2].is_punct("#"):
        return j + 1  # after an inner attribute
    if repetition_ending_at(seq, j) is not None:
        return j + 1  # after a repetition of items
    return None


def is_item_keyword(seq, i):
    """Whether seq[i] is the keyword of an item (not `const` of a const block, not a contextual
    `union` used as a name, ...)."""
    t = seq[i]
    if not t.is_ident(*ITEM_KEYWORDS):
        return False
    nxt = seq[i + 1] if i + 1 < len(seq) else None
    after = seq[i + 2] if i + 2 < len(seq) else None
    if t.text in ("const", "static"):
        if nxt is not None and nxt.is_ident("mut") and t.text == "static":
            nxt, after = after, (seq[i + 3] if i + 3 < len(seq) else None)
        if nxt is None or not (nxt.kind == "ident" or nxt.is_punct("$")):
            return False
        if nxt.is_ident("fn", "unsafe", "async", "extern"):
            return False  # a qualifier of a fn
        if nxt.is_punct("$"):
            return True  # const $name: ...
        return after is not None and after.is_punct(":")
    if t.text == "union":
        return nxt is not None and nxt.kind == "ident" and after is not None and (
            after.is_punct("<") or (after.kind == "group" and after.open == "{")
        )
    if t.text == "fn":
        return nxt is not None and (nxt.kind == "ident" or nxt.is_punct("$"))
    return True


def find_items(seq, start_is_boundary, found, in_macro=False):
    """Appends to `found` the items of `seq` and of the groups it holds."""
    i = 0
    while i < len(seq):
        t = seq[i]
        nxt = seq[i + 1] if i + 1 < len(seq) else None
        if t.is_ident("macro_rules") and nxt is not None and nxt.is_punct("!"):
            k = i + 2
            if k < len(seq) and seq[k].kind == "ident":
                k += 1
            if k < len(seq) and seq[k].kind == "group":
                find_transcribers(seq[k].children, found)
                i = k + 1
                continue
        if t.kind == "ident" and nxt is not None and nxt.is_punct("!") and is_group(at(seq, i + 2)):
            i += 3  # a macro call: its arguments are the macro's to read
            continue
        if t.is_punct("#"):
            k = i + 1
            if k < len(seq) and seq[k].is_punct("!"):
                k += 1
            if k < len(seq) and seq[k].kind == "group" and seq[k].open == "[":
                i = k + 1  # an attribute
                continue
        if t.is_ident("extern") and nxt is not None and (
            nxt.is_ident("crate") or (nxt.kind == "literal" and is_group(at(seq, i + 2)))
            or (nxt.kind == "group" and nxt.open == "{")
        ):
            # `extern crate` (expanded, it may not shadow an --extern name) and foreign blocks.
            while i < len(seq) and not seq[i].is_punct(";") and not is_group(seq[i], "{"):
                i += 1
            i += 1
            continue
        if t.kind == "ident" and is_item_keyword(seq, i):
            first = item_start(seq, i, start_is_boundary)
            if first is not None:
                found.append(Item(seq, first, i, in_macro))
        if t.kind == "group":
            repetition = t.open == "(" and i >= 1 and seq[i - 1].is_punct("$")
            find_items(t.children, t.open == "{" or repetition, found, in_macro)
        i += 1


def find_transcribers(rules, found):
    """`rules` is the body of a macro_rules!: `(matcher) => {transcriber}` separated by `;`."""
    i = 0
    while i < len(rules):
        if (
            rules[i].kind == "group"
            and i + 3 < len(rules)
            and rules[i + 1].is_punct("=")
            and rules[i + 2].is_punct(">")
            and rules[i + 3].kind == "group"
        ):
            find_items(rules[i + 3].children, True, found, True)
            i += 4
        else:
            i += 1


# ---------------------------------------------------------------------------------------------
# Rewriting.


def insertions(text, mode):
    """The (offset, text, inside a macro transcriber) triples that `mode` inserts into `text`."""
    found = []
    find_items(lex(text), True, found)
    attribute = MODES[mode]
    out = []
    for item in found:
        if mode == "since":
            out.append((item.seq[item.first].start, attribute, item.in_macro))
            continue
        if mode in ("const-anon", "const-anon-off"):
            if item.kind == "const" and item.seq[item.keyword + 1].is_ident("_"):
                out.append((item.seq[item.first].start, attribute, item.in_macro))
            continue
        if item.kind != "fn":
            continue
        if mode in ("inline", "inline-ref"):
            if item.has_body() and not item.has_attribute("inline"):
                out.append((item.seq[item.first].start, attribute, item.in_macro))
        elif mode in ("const", "const-ref"):
            if not ({"const", "async"} & item.qualifiers()):
                where = item.seq[item.first].start if mode == "const" else item.const_position()
                out.append((where, attribute, item.in_macro))
    return out


def apply(text, pieces):
    """The text with `pieces` inserted, and the offset of each piece in it, in text order."""
    out = []
    starts = []
    last = 0
    length = 0
    for offset, inserted, _ in sorted(pieces, key=lambda p: p[0]):
        out += [text[last:offset], inserted]
        length += offset - last
        starts.append(length)
        length += len(inserted)
        last = offset
    out.append(text[last:])
    return "".join(out), starts


def rewrite(text, mode):
    pieces = insertions(text, mode)
    return apply(text, pieces)[0], len(pieces)


def main(argv):
    if len(argv) < 2 or argv[0] not in MODES:
        sys.stderr.write(__doc__)
        return 2
    mode = argv[0]
    total = 0
    for path in argv[1:]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            text, count = rewrite(text, mode)
        except LexError as e:
            sys.stderr.write("%s: %s\n" % (path, e))
            return 1
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        total += count
    print(total)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
