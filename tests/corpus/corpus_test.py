#!/usr/bin/env python3
"""The corpus checks on made-up builds: what passes, and each fault they must catch."""

import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402

CRATE = "c"


def message(variant, level, text, code=None, line=3, col=5, file="src/lib.rs"):
    return {
        "level": level,
        "message": text,
        "code": {"code": code} if code else None,
        "spans": [{"file_name": "%s/%s/%s" % (CRATE, variant, file), "line_start": line,
                   "column_start": col, "is_primary": True, "expansion": None}],
        "children": [],
    }


def good():
    """A crate whose every variant behaves: the reference for each case below."""
    built = {
        "plain": (True, [message("plain", "warning", "unused variable: `x`")]),
        "since": (True, [message("since", "warning", "unused variable: `x`")]),
        "inline": (True, []),
        "inline-ref": (True, []),
        "const": (False, [message("const", "error", "cannot call non-const fn", "E0015"),
                          message("const", "error", "aborting due to 1 previous error")]),
        "const-ref": (False, [message("const-ref", "error", "cannot call non-const fn", "E0015")]),
        "const-anon": (False, [message("const-anon", "error", corpus.NOT_A_FN, line=9, col=32)]),
        "const-anon-off": (False, [message("const-anon-off", "error", corpus.NOT_A_FN, line=9, col=32)]),
    }
    return {corpus.lib_ident(CRATE, v): [b, m] for v, (b, m) in built.items()}


CONSTS = {(CRATE, v): {("src/lib.rs", 9, 32)} for v in ["const-anon", "const-anon-off"]}


def change(variant, built=None, add=(), drop=False):
    def apply(results):
        entry = results[corpus.lib_ident(CRATE, variant)]
        if built is not None:
            entry[0] = built
        if drop:
            entry[1] = []
        entry[1] += [message(variant, *a) if isinstance(a, tuple) else a for a in add]

    return apply


def with_note(variant, text, note):
    m = message(variant, "error", text, "E0015")
    m["children"] = [{"message": note, "children": []}]
    return m


# (what changes in the good builds, text of the one problem expected, or None for none)
CASES = [
    (lambda r: None, None),
    # Where nothing changes, the diagnostics are those of the same source without the plug-in.
    (change("since", drop=True), "since reports other diagnostics than plain"),
    (change("since", add=[("warning", "unused import")]), "since reports other diagnostics than plain"),
    (change("since", built=False, add=[("error", "expected item, found `#`")]), "since does not build"),
    (change("inline", add=[("warning", "unused attribute", "unused_attributes")]),
     "inline reports other diagnostics than inline-ref"),
    # const: rustc's own const checks only, and the same ones as the fns made const by hand.
    (change("const", add=[("error", "destructor of `T` cannot be evaluated at compile-time", "E0493")]),
     "const gives the errors"),
    (change("const", add=[("error", "`Deref` is not yet stable as a const trait")]), "const gives the errors"),
    (change("const", add=[("error", "expected one of `(` or `<`, found `const`")]),
     "const gives errors other than rustc's const checks"),
    (change("const", add=[("error", "ambiguous `+` in a type")]), "const gives errors other than"),
    (change("const", add=[("error", "an `fn` pointer type cannot be `const`")]), "const gives errors other than"),
    (change("const", add=[("error", "cannot find type `Foo` in this scope", "E0412")]),
     "const gives errors other than"),
    (change("const", add=[("error", "the trait bound `u8: Copy` is not satisfied", "E0277")]),
     "const gives errors other than"),
    (change("const", add=[("error", "the trait bound `[closure]: ~const FnOnce<(u8,)>` is not satisfied",
                           "E0277")]), "const gives the errors"),
    (change("const", add=[("error", "tolvane: internal error: malformed identifier from the host")]),
     "const reports a failure of the plug-in"),
    (change("const", add=[with_note("const", "cannot call", "the compiler panicked here")]),
     "const reports a failure of the plug-in"),
    # const _ items: the error at the inserted const, whatever the selector, and nothing else.
    (change("const-anon", drop=True, add=[("error", corpus.NOT_A_FN, None, 9, 33)]),
     "const-anon gives errors"),
    (change("const-anon", add=[("error", "mismatched types", "E0308")]), "const-anon gives errors"),
    (change("const-anon-off", built=True, drop=True), "const-anon-off compiles"),
]


class CheckCrateTest(unittest.TestCase):
    def test_cases(self):
        for i, (mutate, expected) in enumerate(CASES):
            with self.subTest(case=i, expected=expected):
                results = copy.deepcopy(good())
                mutate(results)
                problems = corpus.check_crate(CRATE, corpus.VARIANTS, results, CONSTS)
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])

    def test_the_const_variant_must_have_been_compiled(self):
        results = good()
        del results[corpus.lib_ident(CRATE, "const")]
        del results[corpus.lib_ident(CRATE, "const-ref")]
        problems = corpus.check_crate(CRATE, corpus.VARIANTS, results, CONSTS)
        self.assertIn("const was not compiled", problems)


if __name__ == "__main__":
    unittest.main()
