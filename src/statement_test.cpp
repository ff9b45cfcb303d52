/*
 * Checks how an attribute macro's input is told apart as item, `let` or expression, and what a
 * gate then returns. Snippets go to statement::classify alone, then through the attribute entry
 * points on stable 1.85, where a statement or expression gets the note pointing to `gated`, and
 * last through `since` on nightly and dev, where it gets none. Spans in the dumps are 0 for the
 * call site, from 1 for arguments and from 100 for the input.
 */
#include "src/statement.h"

#include <gtest/gtest.h>

#include <string>

#include "src/lib.h"
#include "testing/test_util.h"

namespace tolvane {
namespace {

using statement::Start;
using test::Source;

// Gives failures a word to print; "?" is for a value outside the enum and matches no row.
const char* name(Start s) {
  switch (s) {
    case Start::Item:
      return "item";
    case Start::Let:
      return "let";
    case Start::Expression:
      return "expression";
  }
  return "?";
}

TEST(Statement, TellsItemsFromLetsAndExpressions) {
  struct Case {
    const char* input;
    const char* start;
  };
  // The first word after the attributes decides where it can: `if !x` is settled by `if`.
  // Otherwise the path is passed over, and a lone `!` behind it makes a macro call, while the
  // joint `!` of `x != y` does not. `Vec::<u8>::new()` is an expression because no identifier
  // follows its first `::`.
  const Case cases[] = {
      // Items, and what may be one.
      {"", "item"},
      {"fn f() {}", "item"},
      {"pub(crate) struct S;", "item"},
      {"#[inline] #[doc = \"x\"] unsafe fn f() {}", "item"},
      {"unsafe impl Send for S {}", "item"},
      {"const X: u8 = 1;", "item"},
      {"async fn f() {}", "item"},
      {"extern crate core;", "item"},
      {"union U { a: u8 }", "item"},
      {"macro_rules! m { () => {} }", "item"},
      {"m! { struct S; }", "item"},
      {"std::m!(\"a\");", "item"},
      {"::std::m!(\"a\")", "item"},
      // A standard macro that only ever makes an expression stands on a statement.
      {"std::println!(\"a\");", "let"},
      {"::std::assert_eq!(a, b)", "let"},
      {"«pub» fn f() {}", "item"},
      {"# pub fn f() {}", "item"},
      // Statements that can be no item.
      {"let x = 1;", "let"},
      {"#[allow(unused)] let x = 1;", "let"},
      {"«let x = 1;»", "let"},
      {"h()", "expression"},
      {"a::b::h(1)", "expression"},
      {"::a::h()", "expression"},
      {"Vec::<u8>::new()", "expression"},
      {"x != y", "expression"},
      {"x.f()", "expression"},
      {"r#fn()", "expression"},
      {"self.f()", "expression"},
      {"{ h() };", "expression"},
      {"unsafe { h() }", "expression"},
      {"const { 1 }", "expression"},
      {"async move { 1 }", "expression"},
      {"async { 1 }", "expression"},
      {"if x { h(); }", "expression"},
      {"if !x { h(); }", "expression"},
      {"return 1", "expression"},
      {"'a: loop { break 'a; }", "expression"},
      {"|x| x", "expression"},
      {"1", "expression"},
      {"(1, 2)", "expression"},
      {"-x", "expression"},
      {"<S as T>::f()", "expression"},
      {"«h()»", "expression"},
      // The keyword alone in an invisible group, which the cursor leaves before reading on.
      {"«async» move { 1 }", "expression"},
      {"«unsafe» fn f() {}", "item"},
      {"#[allow(unused)] h()", "expression"},
  };
  for (const Case& c : cases) {
    Source src;
    EXPECT_STREQ(name(statement::classify(src(c.input))), c.start) << c.input;
  }
}

TEST(Statement, ReadsOnlyTheTopLevelOfTheInput) {
  Source src;
  test::FakeHost host;
  const HostRef ref = host.add(src("#[a] fn f() { let x = 1; }"));
  EXPECT_EQ(statement::classify(TokenStream::from_host(ref)), Start::Item);
  // `#[a]` is recognized by its delimiter and reading stops at `fn`, so the host is asked for the
  // outer stream and for no group's contents.
  EXPECT_EQ(host.resolve_calls, 1);
}

// The expansion of each gate on an item, a `let` and an expression: the item's is what it always
// was, the others carry the note at the call site.
TEST(Statement, GatesOnStatementsPointToGated) {
  const std::string note =
      std::string("compile_error@0 !@0 {\"") + statement::kNeedsGated + "\"@0}@0";
  const std::string allow = "#@0 [allow@0 (clippy@0 :@0:@0 incompatible_msrv@0)@0]@0";
  struct Case {
    const char* macro;
    const char* args;
    const char* input;
    std::string out;
  };
  // On 1.85 `since(1.0)` holds and `before(1.0)` does not. A `let` has the note in front of the
  // expansion; an expression becomes a block with the expansion, a `;` and the note last, or the
  // note alone if the expansion is empty. In `since(1.0), inline` the parenthesis takes 2, so
  // `1.0` is 3 and `inline` 5.
  const Case cases[] = {
      {"since", "1.0", "fn f() {}", allow + " fn@100 f@101 ()@102 {}@103"},
      {"before", "1.0", "fn f() {}", ""},
      {"since", "1.0", "let x = 1;", note + " " + allow + " let@100 x@101 =@102 1@103 ;@104"},
      {"before", "1.0", "let x = 1;", note},
      {"since", "1.0", "h()", "{" + allow + " h@100 ()@101 ;@0 " + note + "}@0"},
      {"before", "1.0", "h()", "{" + note + "}@0"},
      {"attr", "since(1.0), inline", "h()",
       "{" + allow + " #@0 [cfg_attr@0 (all@0 ()@0 ,@0 inline@5)@0]@0 h@100 ()@101 ;@0 " + note +
           "}@0"},
      {"attr", "before(1.0), inline", "let x = 1;", note + " let@100 x@101 =@102 1@103 ;@104"},
      // The gate's own error stays.
      {"since", "2.0", "let x = 1;",
       note + " compile_error@1 !@1 {\"expected rustc release number, like 1.31\"@1}@1"},
      {"attr", "since(2.0)", "h()",
       "{compile_error@3 !@3 {\"expected rustc release number, like 1.31\"@3}@3 ;@0 " + note +
           "}@0"},
  };
  for (const Case& c : cases) {
    Source src;
    TokenStream args = src.lex(c.args, 1);
    TokenStream input = src.lex(c.input, 100);
    TokenStream out;
    // The matching entry takes `args` and `input` by move, so a name may match only once, and the
    // rows may name only attribute macros, whose `attribute` is set.
    for (const Macro& m : kMacros) {
      if (std::string(m.name) == c.macro) {
        out = m.attribute(std::move(args), std::move(input), test::stable_v(85), test::kToday);
      }
    }
    EXPECT_EQ(std::string(dump(out, true)), c.out) << c.macro << "(" << c.args << ") " << c.input;
  }
}

// A nightly takes gates on statements under `#![feature(proc_macro_hygiene)]`: there, and on a
// development build, they expand as on an item.
TEST(Statement, NightlyTakesGatesOnStatementsAsItems) {
  const Version versions[] = {test::nightly_v(87, 0, Date{2025, 1, 1}), test::dev_v(88)};
  const std::string allow = "#@0 [allow@0 (clippy@0 :@0:@0 incompatible_msrv@0)@0]@0 ";
  for (const Version& v : versions) {
    for (const char* input : {"let x = 1;", "h()", "fn f() {}"}) {
      Source src;
      TokenStream item = src.lex(input, 100);
      // Prefix plus the input's own dump: a note, a block or a changed span would fail the
      // comparison.
      const std::string want = allow + std::string(dump(item, true));
      EXPECT_EQ(std::string(dump(lib::since(src("1.0"), item, v), true)), want) << input;
    }
  }
}

}  // namespace
}  // namespace tolvane
