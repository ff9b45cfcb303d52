#!/usr/bin/env python3
"""The corpus rewriter on small inputs: where it inserts, and where it must not."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rewrite  # noqa: E402

S = "#[tolvane::since(1.0)] "
I = "#[tolvane::attr(since(1.0), inline)] "
C = "#[tolvane::attr(all(), const)] "

# (mode, input, expected output)
CASES = [
    # Items at the top level, in blocks, impls and traits.
    ("since", "fn f() {}", S + "fn f() {}"),
    ("since", "pub(crate) unsafe fn f() {}", S + "pub(crate) unsafe fn f() {}"),
    ("since", "struct A; enum B {} union U { x: u8 } type T = u8;",
     S + "struct A; " + S + "enum B {} " + S + "union U { x: u8 } " + S + "type T = u8;"),
    ("since", "const X: u8 = 1; static mut Y: u8 = 2; const _: () = ();",
     S + "const X: u8 = 1; " + S + "static mut Y: u8 = 2; " + S + "const _: () = ();"),
    ("since", "unsafe impl<T> Send for W<T> {} trait Tr { type A; fn g(&self); }",
     S + "unsafe impl<T> Send for W<T> {} " + S + "trait Tr { " + S + "type A; " + S + "fn g(&self); }"),
    ("since", "fn f() { let x = 1; fn g() {} use std::fmt; }",
     S + "fn f() { let x = 1; " + S + "fn g() {} " + S + "use std::fmt; }"),
    ("since", "#![no_std]\n/// doc\n#[derive(Debug)]\npub struct S;",
     "#![no_std]\n/// doc\n" + S + "#[derive(Debug)]\npub struct S;"),
    # Not items: types, const blocks and generics, closures, `union` as a name, calls.
    ("since", "fn f(x: fn() -> u8) -> impl Fn() { const { 1 }; || {} }",
     S + "fn f(x: fn() -> u8) -> impl Fn() { const { 1 }; || {} }"),
    ("since", "type F = fn(); struct G<const N: usize>(*const u8);",
     S + "type F = fn(); " + S + "struct G<const N: usize>(*const u8);"),
    ("since", "fn f() { union = 1; r#fn(); }", S + "fn f() { union = 1; r#fn(); }"),
    ("since", "m! { fn f() {} } m!(struct S;);", "m! { fn f() {} } m!(struct S;);"),
    ("since", "extern crate core; extern \"C\" { fn g(); }", "extern crate core; extern \"C\" { fn g(); }"),
    # Comments, strings, chars and lifetimes never hold items.
    ("since", "// fn a() {}\n/* fn b() { /* nested */ } */ const S: &str = \"; fn c() {}\";",
     "// fn a() {}\n/* fn b() { /* nested */ } */ " + S + "const S: &str = \"; fn c() {}\";"),
    ("since", "const C: char = '{'; fn f<'a>(x: &'a u8) -> char { '}' }",
     S + "const C: char = '{'; " + S + "fn f<'a>(x: &'a u8) -> char { '}' }"),
    ("since", "const R: &str = r#\"}\"#; const B: u8 = b'}';",
     S + "const R: &str = r#\"}\"#; " + S + "const B: u8 = b'}';"),
    # Macro transcribers, not matchers; fragments, repetitions and $crate.
    ("since", "macro_rules! m { (fn $n:ident) => { pub fn $n() -> $crate::X { $crate::X } }; }",
     "macro_rules! m { (fn $n:ident) => { " + S + "pub fn $n() -> $crate::X { $crate::X } }; }"),
    ("since", "macro_rules! m { ($(#[$a:meta])* $v:vis) => { $(#[$a])* $v struct S; $($v)* fn f() {} } }",
     "macro_rules! m { ($(#[$a:meta])* $v:vis) => { "
     + S + "$(#[$a])* $v struct S; " + S + "$($v)* fn f() {} } }"),
    ("since", "macro_rules! m { ($($n:ident),*) => { $( impl T for $n {} )* const $n: u8 = 0; } }",
     "macro_rules! m { ($($n:ident),*) => { $( " + S + "impl T for $n {} )* " + S + "const $n: u8 = 0; } }"),
    ("since", "macro_rules! m { () => ( fn f() {} ) }", "macro_rules! m { () => ( " + S + "fn f() {} ) }"),
    # inline: fns with a body and no #[inline] of their own.
    ("inline", "fn f() {} #[inline(always)] fn g() {} trait T { fn h(); fn k() {} } struct S;",
     I + "fn f() {} #[inline(always)] fn g() {} trait T { fn h(); " + I + "fn k() {} } struct S;"),
    ("inline-ref", "pub fn f() {}", "#[inline] pub fn f() {}"),
    # const: fns not const or async already; the reference puts `const` where the plug-in would.
    ("const", "fn f() {} const fn g() {} async fn h() {} struct S;",
     C + "fn f() {} const fn g() {} async fn h() {} struct S;"),
    ("const-ref", "pub unsafe extern \"C\" fn f() {} pub(crate) fn g() {} $v fn h() {}",
     "pub const unsafe extern \"C\" fn f() {} pub(crate) const fn g() {} $v const fn h() {}"),
    # const-anon: only `const _` items, which nothing can name.
    ("const-anon", "const _: fn() = f; const X: u8 = 0; fn f() { const _: () = (); }",
     C + "const _: fn() = f; const X: u8 = 0; fn f() { " + C + "const _: () = (); }"),
]


class RewriteTest(unittest.TestCase):
    def test_cases(self):
        for mode, source, expected in CASES:
            with self.subTest(mode=mode, source=source):
                self.assertEqual(rewrite.rewrite(source, mode)[0], expected)

    def test_offsets_of_the_insertions(self):
        text, starts = rewrite.apply("ab cd", [(3, "X", False), (0, "YZ", False)])
        self.assertEqual(text, "YZab Xcd")
        self.assertEqual(starts, [0, 5])

    def test_unbalanced_input_is_an_error(self):
        for source in ["fn f() {", "fn f() )", "/* open", "const S: &str = \"open;"]:
            with self.subTest(source=source):
                with self.assertRaises(rewrite.LexError):
                    rewrite.rewrite(source, "since")


if __name__ == "__main__":
    unittest.main()
