#!/usr/bin/env python3
"""Writes one deep-nesting fixture: a Rust library whose tolvane invocation nests `depth` levels
deep, either calling tolvane or, with --identity, the same tokens handed to macros that read
nothing (tests/deep/identity.rs), which shows whether rustc itself survives that depth.

    generate.py --list                      the fixtures: name, family, expected outcome
    generate.py NAME DEPTH [--identity]     the fixture's source, on standard output

A family is the kind of nesting, which rustc survives to its own depth: `delimited` for nested
parentheses, brackets and braces; `invisible` for invisible groups, made by a declarative macro
that wraps an `$e:expr` fragment once per level (rustc's own expansion grows quickly with it);
`generated` for invisible groups that a proc macro (`identity::invisible!`) nests around the
arguments of the attribute it writes.
The expected outcome is `ok` (it compiles) or the message rustc must report.
"""
import sys

DEEP = "selector nested too deeply"
KEYWORD = "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`"
BOUND = "expected rustc release number like 1.85, or nightly date like"


def nest(open_, close, inner, n):
    return open_ * n + inner + close * n


def attr(identity, name):
    return "identity::attr" if identity else "tolvane::" + name


def delimited(body):
    return lambda n, identity: body(n, identity) + "\n"


def invisible(wrap, final):
    """`nest!` wraps its `$e:expr` in `wrap` once per level, then hands the result to `final`."""

    def source(n, identity):
        return "\n".join([
            '#![recursion_limit = "%d"]' % (n + 64),
            "macro_rules! nest {",
            "    ([] $($e:tt)*) => { %s };" % final(identity),
            "    ([x $($rest:tt)*] $e:expr) => { nest!([$($rest)*] %s); };" % wrap,
            "}",
            "nest!([%s] stable);" % " ".join(["x"] * n),
            "",
        ])

    return source


def generated(name, tokens):
    return lambda n, identity: "identity::invisible!(%d; %s; %s);\n" % (n, attr(identity, name), tokens)


FIXTURES = {
    # not(not(...(stable)...)) as a selector attribute's arguments.
    "not_chain": ("delimited", DEEP, delimited(lambda n, i: "#[%s(%s)] pub fn f() {}" % (
        attr(i, "not"), nest("not(", ")", "stable", n - 1)))),
    # any(any(...)) in cfg!.
    "cfg_any_chain": ("delimited", DEEP, delimited(lambda n, i: "pub const B: bool = %s!(%s);" % (
        "identity::func" if i else "tolvane::cfg", nest("any(", ")", "stable", n)))),
    # all((((stable)))): a group where a selector must start.
    "all_parens": ("delimited", KEYWORD, delimited(lambda n, i: "#[%s(%s)] pub fn f() {}" % (
        attr(i, "all"), nest("(", ")", "stable", n - 1)))),
    # since((((1.34)))): a group where a bound must start.
    "since_parens": ("delimited", BOUND, delimited(lambda n, i: "#[%s(%s)] pub fn f() {}" % (
        attr(i, "since"), nest("(", ")", "1.34", n - 1)))),
    # The selector of attr, deep.
    "attr_selector_chain": ("delimited", DEEP, delimited(lambda n, i: "#[%s(%s, inline)] pub fn f() {}" % (
        attr(i, "attr"), nest("all(", ")", "stable", n - 1)))),
    # Deep attributes behind a false selector: the item comes out alone.
    "attr_false_deep_attributes": ("delimited", "ok", delimited(lambda n, i: "#[%s(not(all()), doc = %s)] pub fn f() {}" % (
        attr(i, "attr"), nest("[", "]", "0", n - 2)))),
    # Deep tokens after `const`.
    "attr_const_deep_tail": ("delimited", "unexpected token", delimited(lambda n, i: "#[%s(all(), const, %s)] pub fn f() {}" % (
        attr(i, "attr"), nest("{", "}", "", n - 1)))),
    # A deep body passes through the const insertion whole.
    "attr_const_deep_body": ("delimited", "ok", delimited(lambda n, i: "#[%s(all(), const)] pub fn f() -> u8 { %s }" % (
        attr(i, "attr"), nest("{ ", " }", "0", n - 1)))),
    # A gate deep inside a macro's arguments in a gated fn: found, rewritten, handed on.
    "gated_deep_macro_arguments": ("delimited", "ok", delimited(lambda n, i: (
        "macro_rules! ignore { ($($t:tt)*) => {}; }\n"
        "#[%s] pub fn f() -> u8 { ignore!(%s); %s let x = 0; x }" % (
            attr(i, "gated"), nest("(", ")", "#[tolvane::before(1.0)] x", n - 1),
            "" if i else "#[tolvane::before(1.0)] let x = 1;")))),
    # «not(«not(...«stable»...)»)»: invisible groups around each level of the selector.
    "invisible_not_chain": ("invisible", DEEP, invisible(
        "not($e)", lambda i: "#[%s($($e)*)] pub fn f() {}" % attr(i, "not"))),
    # «-«-...«stable»...»»: invisible groups inside a bound.
    "invisible_bound": ("invisible", BOUND, invisible(
        "- $e", lambda i: "#[%s($($e)*)] pub fn f() {}" % attr(i, "since"))),
    # «(«(...«stable»...)»)»: invisible groups and parentheses alternating.
    "invisible_parens": ("invisible", KEYWORD, invisible(
        "($e)", lambda i: "#[%s($($e)*)] pub fn f() {}" % attr(i, "any"))),
    # since(«…«1.34»…»): the cursor reads through every level and keeps the item.
    "generated_invisible_since": ("generated", "ok", generated("since", "1.34")),
    # not(«…«stable»…»): evaluated, and the item dropped.
    "generated_invisible_not": ("generated", "ok", generated("not", "stable")),
    # attr(«…«all(), const»…»): the whole argument list deep inside; the function becomes const.
    "generated_invisible_attr_const": ("generated", "ok", generated("attr", "all(), const")),
}


def main(argv):
    if argv[1:] == ["--list"]:
        for name, (family, expected, _) in FIXTURES.items():
            print("%s\t%s\t%s" % (name, family, expected))
        return 0
    if len(argv) not in (3, 4) or argv[1] not in FIXTURES or argv[3:] not in ([], ["--identity"]):
        sys.stderr.write(__doc__)
        return 2
    family, expected, source = FIXTURES[argv[1]]
    sys.stdout.write(source(int(argv[2]), len(argv) == 4))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
