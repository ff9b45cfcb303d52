#include "src/gated.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// Each row is an item under `#[gated(<prefix>)]` on stable 1.85 and what comes out of it
// (without spans: `never` and `allow` stand for `#[cfg(any())]` and the lint attribute), or the
// error with the source text under its span.
TEST(Gated, RewritesEveryGateIntoWhatRustcsCfgDoesThere) {
  struct Case {
    const char* prefix;
    const char* item;
    std::string out;
  };
  const std::string never = "# [cfg (any ())]";
  const std::string allow = "# [allow (clippy :: incompatible_msrv)]";
  const Case cases[] = {
      // A kept element gets the lint attribute, but for a macro invocation, where it is unused.
      {"", "struct S { #[tolvane::since(1.0)] a: u8, #[tolvane::before(1.0)] b: u8 }",
       "struct S {" + allow + " a : u8 , " + never + " b : u8}"},
      {"", "enum E { #[::tolvane::stable] A = 1, #[tolvane::beta] B(u8) }",
       "enum E {" + allow + " A = 1 , " + never + " B (u8)}"},
      {"", "fn f() { match x { #[tolvane::nightly] 0 if y => {} _ => {} } }",
       "fn f () {match x {" + never + " 0 if y => {} _ => {}}}"},
      {"",
       "fn f(#[tolvane::since(1.0)] a: u8) { #[tolvane::since(1.0)] let x = "
       "[#[tolvane::since(1.0)] 1]; }",
       "fn f (" + allow + " a : u8) {" + allow + " let x = [" + allow + " 1] ;}"},
      {"", "fn f<#[tolvane::since(1.0)] T>() { |#[tolvane::before(1.0)] a| a; }",
       "fn f <" + allow + " T > () {|" + never + " a | a ;}"},
      // `->` closes no angle bracket: a generic parameter after a `Fn() -> T` bound, a closure's
      // parameter after one, an operand after a turbofish that holds one.
      {"", "fn f<F: Fn() -> u8, #[tolvane::since(1.0)] T>() {}",
       "fn f < F : Fn () -> u8 , " + allow + " T > () {}"},
      {"", "fn f() { let c = |x: Box<dyn Fn() -> u8>, #[tolvane::since(1.0)] y: u8| y; }",
       "fn f () {let c = | x : Box < dyn Fn () -> u8 >, " + allow + " y : u8 | y ;}"},
      {"", "fn f() { #[tolvane::since(1.0)] y.f::<fn() -> u8>(z) + 1; }",
       std::string(gated::kOperatorStatement) + " @ #[tolvane::since(1.0)]"},
      // `move` starts a closure, whose parameters and body it is part of, or an async block.
      {"", "fn f() { #[tolvane::since(1.0)] move || a + b; }",
       "fn f () {" + allow + " move || a + b ;}"},
      {"", "fn f() { let c = move |#[tolvane::since(1.0)] x: u8| x; }",
       "fn f () {let c = move |" + allow + " x : u8 | x ;}"},
      {"", "fn f() { let x = async move { #[tolvane::since(1.0)] let y = 1; }; }",
       "fn f () {let x = async move {" + allow + " let y = 1 ;} ;}"},
      // The item's own attributes after `gated`, and a gate that is the whole item.
      {"", "#[tolvane::since(1.0)] #[tolvane::before(1.0)] fn f() {}",
       allow + " " + never + " fn f () {}"},
      // Other attributes and paths are no gates; a prefix names the path to look for.
      {"", "struct S { #[since(1.0)] #[tv::since(1.0)] #[tolvane::gated] #[doc = \"x\"] a: u8 }",
       "struct S {# [since (1.0)] # [tv :: since (1.0)] # [tolvane :: gated] # [doc = \"x\"] a "
       ": u8}"},
      {"tv", "struct S { #[tv::before(1.0)] a: u8, #[tolvane::before(1.0)] b: u8 }",
       "struct S {" + never + " a : u8 , # [tolvane :: before (1.0)] b : u8}"},
      {"tv::inner",
       "struct S { #[tv::inner::before(1.0)] a: u8, #[::tv::inner::since(1.0)] b: u8 }",
       "struct S {" + never + " a : u8 , " + allow + " b : u8}"},
      // Fragments: a gate behind `#[$m]` with `$m:meta`, a field type in an invisible group.
      {"", "struct S { #[«tolvane::before(1.0)»] a: «u8», b: «u8» }",
       "struct S {" + never + " a : «u8» , b : «u8»}"},
      // `attr` becomes its attributes or nothing; its `const` goes before the next `fn`.
      {"",
       "struct S { #[tolvane::attr(since(1.0), doc = \"a\", allow(unused))] a: u8, "
       "#[tolvane::attr(before(1.0), deprecated)] b: u8 }",
       "struct S {# [doc = \"a\"] # [allow (unused)] a : u8 , b : u8}"},
      {"", "impl S { #[tolvane::attr(since(1.0), const)] #[inline] pub(crate) unsafe fn f() {} }",
       "impl S {# [inline] pub (crate) const unsafe fn f () {}}"},
      {"", "mod m { #[tolvane::attr(before(1.0), const)] fn f() {} }", "mod m {fn f () {}}"},
      {"", "mod m { #[tolvane::attr(before(1.0), const)] struct S; }",
       "only allowed on a fn item @ const"},
      {"", "mod m { #[tolvane::attr(since(1.0), const)] type F = fn(); }",
       "only allowed on a fn item @ const"},
      // Gates carried by `cfg_attr`.
      {"", "struct S { #[cfg_attr(unix, tolvane::before(1.0), doc = \"a\")] a: u8 }",
       "struct S {# [cfg_attr (unix , cfg (any ()) , doc = \"a\")] a : u8}"},
      {"", "fn f() { #[cfg_attr(unix, tolvane::since(1.0))] let x = 1; }",
       "fn f () {# [cfg_attr (unix , allow (clippy :: incompatible_msrv))] let x = 1 ;}"},
      {"", "fn f() { #[tolvane::since(1.0)] m!(); #[cfg_attr(unix, tolvane::since(1.0))] m!(); }",
       "fn f () {m ! () ; m ! () ;}"},
      {"", "struct S { #[cfg_attr(unix, tolvane::since(1.0))] a: u8 }",
       "struct S {# [cfg_attr (unix , allow (clippy :: incompatible_msrv))] a : u8}"},
      // Every group is walked: macro bodies and arguments.
      {"", "mod m { macro_rules! m { () => { #[tolvane::before(1.0)] let x = 1; } } }",
       "mod m {macro_rules ! m {() => {" + never + " let x = 1 ;}}}"},
      {"", "fn f() { g!(#[tolvane::before(1.0)] 1, 2); }", "fn f () {g ! (" + never + " 1 , 2) ;}"},
      // Where rustc's cfg cannot go, the error says what to do, under the gate.
      {"", "fn f() { let x = #[tolvane::since(1.0)] 1; }",
       "a gate cannot stand on an expression here: gate the whole statement, or use "
       "`tolvane::cfg!(...)` in the expression @ #[tolvane::since(1.0)]"},
      {"", "fn f() { match x { 0 => #[tolvane::since(1.0)] 1, } }",
       "a gate cannot stand on an expression here: gate the whole statement, or use "
       "`tolvane::cfg!(...)` in the expression @ #[tolvane::since(1.0)]"},
      {"", "fn f() { #[tolvane::before(1.0)] x = 1; }",
       "a gate cannot stand on an assignment, binary, cast or range expression: put the statement "
       "in a block and gate that, `#[...] { ... }` @ #[tolvane::before(1.0)]"},
      {"", "fn f() { #[tolvane::before(1.0)] #[allow(x)] a.b::<u8>().c + 1 }",
       "a gate cannot stand on an assignment, binary, cast or range expression: put the statement "
       "in a block and gate that, `#[...] { ... }` @ #[tolvane::before(1.0)]"},
      {"", "fn f() { #[tolvane::since(1.0)] x as u8; }",
       "a gate cannot stand on an assignment, binary, cast or range expression: put the statement "
       "in a block and gate that, `#[...] { ... }` @ #[tolvane::since(1.0)]"},
      {"", "fn f() { #[tolvane::since(1.0)] ..; }",
       "a gate cannot stand on an assignment, binary, cast or range expression: put the statement "
       "in a block and gate that, `#[...] { ... }` @ #[tolvane::since(1.0)]"},
      // Calls, paths with generics, `?`, macros, blocks and struct-expression fields are fine.
      {"",
       "fn f() { #[tolvane::before(1.0)] <T as U>::f::<A<B>>(a + b)?.g(); "
       "#[tolvane::before(1.0)] m!(a = b); #[tolvane::before(1.0)] if a < b {} "
       "S { #[tolvane::before(1.0)] a: x + 1 }; }",
       "fn f () {" + never + " < T as U >:: f ::< A < B >> (a + b) ?. g () ; " + never +
           " m ! (a = b) ; " + never + " if a < b {} S {" + never + " a : x + 1} ;}"},
      {"", "fn f() { #[tolvane::before(1.0)] macro m() {} a = 1; }",
       "fn f () {" + never + " macro m () {} a = 1 ;}"},
      {"", "mod m { #![allow(x)] #[tolvane::before(1.0)] safe fn f() -> u8; }",
       "mod m {#! [allow (x)] " + never + " safe fn f () -> u8 ;}"},
      {"", "fn f() { S { #[tolvane::since(1.0)] a, #[tolvane::before(1.0)] b } }",
       "fn f () {S {" + allow + " a , " + never + " b}}"},
      // The grammar decides the place: a `match` whose scrutinee holds braces, a method named
      // like a contextual keyword, a `$` of a macro body before the gate, a raw path.
      {"", "fn f() { match unsafe { X } { #[tolvane::before(1.0)] 3 => 1, _ => 2 } }",
       "fn f () {match unsafe {X} {" + never + " 3 => 1 , _ => 2}}"},
      {"", "fn f() { match if c { 1 } else { 2 } { #[tolvane::before(1.0)] 3 => 1, _ => 2 } }",
       "fn f () {match if c {1} else {2} {" + never + " 3 => 1 , _ => 2}}"},
      {"", "fn f() { for x in a.union(b) { #[tolvane::before(1.0)] { n += 1; } } }",
       "fn f () {for x in a . union (b) {" + never + " {n += 1 ;}}}"},
      {"",
       "macro_rules! m { ($v:vis) => { $(#[$a])* #[tolvane::before(1.0)] $v fn k() {} "
       "struct S { $(pub $f: u8,)* #[tolvane::before(1.0)] pub e: u8 } } }",
       "macro_rules ! m {($ v : vis) => {$ (# [$ a]) * " + never +
           " $ v fn k () {} struct S {$ "
           "(pub $ f : u8 ,) * " +
           never + " pub e : u8}}}"},
      {"",
       "mod m { macro_rules! m { ($i:item) => { fn f() { $i #[tolvane::before(1.0)] let v = 1; "
       "} } } }",
       "mod m {macro_rules ! m {($ i : item) => {fn f () {$ i " + never + " let v = 1 ;}}}}"},
      {"", "fn f() { macro_rules! m { ($v:tt) => { #[tolvane::since($v)] fn k() {} } } }",
       "fn f () {macro_rules ! m {($ v : tt) => {# [tolvane :: since ($ v)] fn k () {}}}}"},
      {"", "struct S { #[r#tolvane::before(1.0)] a: u8 }", "struct S {" + never + " a : u8}"},
      {"", "struct S { #[cfg_attr(all(), cfg_attr(all(), tolvane::before(1.0)))] a: u8 }",
       "struct S {# [cfg_attr (all () , cfg_attr (all () , cfg (any ())))] a : u8}"},
      // In a macro's arguments the place is the macro's: false gates become cfg, true ones go.
      {"", "fn f() { stringify!({ #[tolvane::before(1.0)] a #[tolvane::since(1.0)] b }); }",
       "fn f () {stringify ! ({" + never + " a b}) ;}"},
      // A rebuilt invisible group keeps its grouping as a parenthesis, but for a path.
      {"", "fn f() -> u32 { #[tolvane::since(1.0)] let k = 2; «1 + 2» * k + «a::b» }",
       "fn f () -> u32 {" + allow + " let k = 2 ; (1 + 2) * k + «a :: b»}"},
      {"", "fn f() { #[tolvane::since(1.0)] let y = 1; «#[tolvane::before(1.0)] let x = 1;» }",
       "fn f () {" + allow + " let y = 1 ; «" + never + " let x = 1 ;»}"},
      // Where rustc takes no attribute: a closure's body, an operand, a binary element, a
      // where predicate.
      {"", "fn f() { let c = |x| #[tolvane::since(1.0)] x; }",
       "a gate cannot stand on an expression here: gate the whole statement, or use "
       "`tolvane::cfg!(...)` in the expression @ #[tolvane::since(1.0)]"},
      {"", "fn f() { let c = a < #[tolvane::since(1.0)] b; }",
       "a gate cannot stand on an expression here: gate the whole statement, or use "
       "`tolvane::cfg!(...)` in the expression @ #[tolvane::since(1.0)]"},
      {"", "fn f() { let t = (#[tolvane::since(1.0)] a + b, 1); }",
       "a gate cannot stand on an assignment, binary, cast or range expression: put the element "
       "in a block and gate that, `#[...] { ... }` @ #[tolvane::since(1.0)]"},
      {"", "fn f<T>() where #[tolvane::since(1.0)] T: Copy {}",
       "a gate cannot stand on a `where` predicate, which takes no attributes on stable Rust: "
       "gate the whole item @ #[tolvane::since(1.0)]"},
      // Malformed gates: the error under the offending tokens.
      {"", "struct S { #[tolvane::stable(2.0)] a: u8 }",
       "expected rustc release number, like 1.31 @ 2.0"},
      {"", "struct S { #[tolvane::since[1.34]] a: u8 }", "expected `(` @ [1.34]"},
      {"", "struct S { #[tolvane::since] a: u8 }", "expected `(` after `since` @ since"},
      {"", "struct S { #[tolvane::attr(since(1.0))] a: u8 }", "expected `,` @ (since(1.0))"},
      {"", "struct S { #[tolvane::attr] a: u8 }", "expected `(` after `attr` @ attr"},
      {"tv::", "struct S;",
       "expected the path tolvane is used under, like `tv` or `$crate::tv` @ <call site>"},
      {"tv x", "struct S;", "unexpected token @ x"},
      {"since(1.0)", "struct S;",
       "`gated` takes no selector, only the path tolvane is used under (like `tv`): write the "
       "gates on the fields, variants, arms and statements inside the item @ since(1.0)"},
      {"tv:x", "struct S;",
       "expected the path tolvane is used under, like `tv` or `$crate::tv` @ :"},
      {"::tv", "struct S { #[tv::before(1.0)] a: u8 }", "struct S {" + never + " a : u8}"},
  };
  for (const Case& c : cases) {
    Source src;
    Result<TokenStream> out =
        gated::try_gated(src(c.prefix), src(c.item), test::stable_v(85), test::kToday);
    EXPECT_EQ(out.ok() ? std::string(dump(out.value())) : src.describe(out), c.out)
        << c.prefix << " | " << c.item;
  }
}

// An item without gates comes back as the same stream, its groups given back whole.
TEST(Gated, LeavesAnItemWithoutGatesAsItCame) {
  Source src;
  test::FakeHost host;
  TokenStream item = TokenStream::from_host(host.add(src("struct S { #[doc = \"x\"] a: u8 }")));
  Result<TokenStream> out = gated::try_gated(TokenStream(), item, test::stable_v(85));
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out.value().pieces().size(), 1u);
  EXPECT_NE(out.value().pieces()[0].host_ref(), nullptr);
}

// Deep input is walked with a heap stack: a gate under 100,000 groups is found and rewritten.
TEST(Gated, WalksDeepNestingWithoutNativeRecursion) {
  Source src;
  const size_t depth = 100000;
  TokenStream inner = src("#[tolvane::before(1.0)] x");
  TokenStream item = src("fn f()");
  item.push(test::nest(depth, Delimiter::Brace, std::move(inner)).trees()[0]);
  Result<TokenStream> out = gated::try_gated(TokenStream(), item, test::stable_v(85));
  ASSERT_TRUE(out.ok()) << src.describe(out);
  const Vec<TokenTree> top = out.value().trees();
  const TokenTree* t = &top[3];
  for (size_t k = 1; k < depth; ++k) t = &*t->group()->contents()->pieces()[0].tree();
  EXPECT_EQ(std::string(dump(*t->group()->contents())), "# [cfg (any ())] x");
}

}  // namespace
}  // namespace tolvane
