/*
 * Checks expansions by their dumped tokens, where `@n` after a token is its span and `@0` the call
 * site. Items are lexed with spans from 1 and separate arguments with spans from 100, so a dump
 * shows which tokens were passed through and which the expansion made. Errors are flattened by
 * `describe` to a message, ` @ ` and the text they cover. `test::kToday` is passed where an
 * expected message quotes a date, to keep that text fixed. `FakeHost` counts resolutions, to show
 * that host streams stay unread.
 */
#include "src/expand.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// The prefix ahead of kept items, all at the call site. It is a plain pointer, so rows that append
// to it wrap the other operand in `std::string`.
constexpr const char* kPrefix = "#@0 [allow@0 (clippy@0 :@0:@0 incompatible_msrv@0)@0]@0";

TEST(AllowIncompatibleMsrv, PutsTheLintAttributeInFrontOfTheItemAsItCame) {
  struct Case {
    const char* item;
    std::string out;
  };
  // The item's spans must come out as they went in. A group is numbered before its contents, so in
  // `«pub» struct S;` the invisible group is 1 and `pub` is 2. An empty item still gets the
  // prefix.
  const Case cases[] = {
      {"", kPrefix},
      {"fn f() {}", kPrefix + std::string(" fn@1 f@2 ()@3 {}@4")},
      {"«pub» struct S;", kPrefix + std::string(" «pub@2»@1 struct@3 S@4 ;@5")},
      {"#[x] «»", kPrefix + std::string(" #@1 [x@3]@2 «»@4")},
  };
  for (const Case& c : cases) {
    Source src;
    EXPECT_EQ(std::string(dump(expand::allow_incompatible_msrv(src(c.item)), true)), c.out)
        << c.item;
  }
  TokenStream out = expand::allow_incompatible_msrv(TokenStream());
  std::vector<TokenTree> trees(out.trees());
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0].punct()->spacing(), Spacing::Alone);
  // Tree 1 of the bracket group is the parenthesised list, whose four trees are `clippy`, two
  // colons and `incompatible_msrv`. The colons need joint then alone to read as `::`.
  std::vector<TokenTree> path(trees[1].group()->stream().trees().at(1).group()->stream().trees());
  ASSERT_EQ(path.size(), 4u);
  EXPECT_EQ(path[1].punct()->spacing(), Spacing::Joint);
  EXPECT_EQ(path[2].punct()->spacing(), Spacing::Alone);
}

TEST(AllowIncompatibleMsrv, LeavesAHostItemUnresolved) {
  Source src;
  test::FakeHost host;
  TokenStream item = TokenStream::from_host(host.add(src("fn f() {}")));
  TokenStream out = expand::allow_incompatible_msrv(std::move(item));
  // Asked before the dump below, which has to read the item's tokens.
  EXPECT_EQ(host.resolve_calls, 0);
  EXPECT_EQ(std::string(dump(out, true)), kPrefix + std::string(" fn@1 f@2 ()@3 {}@4"));
}

// Each row is one selector attribute: its name, its arguments and the version it is evaluated
// against. "keep" is the item behind the lint-allowing prefix, "drop" the empty stream.
TEST(ReadSelector, ReadsTheAttributeOrTheMacroInputInFull) {
  struct Case {
    const char* name;
    const char* args;
    std::string out;
  };
  // Without a name, the input of `cfg!`.
  const Case cases[] = {
      {"since", "1.34", "since(1.34)"},
      {"stable", "", "stable"},
      {"all", "since(1.31), before(1.86)", "all(since(1.31), before(1.86))"},
      {"beta", "1.34", "unexpected token @ <call site>"},
      {"since", "", "expected `(` after `since` @ <call site>"},
      {"stable", "1.34, 1.35", "unexpected token @ 1.35"},
      {nullptr, "any(stable, beta)", "any(stable, beta)"},
      {nullptr, "«nightly(2025-01-01)»", "nightly(2025-01-01)"},
      {nullptr, "stable beta", "unexpected token @ beta"},
      {nullptr, "since", "expected `(` after `since` @ since"},
  };
  for (const Case& c : cases) {
    Source src;
    // A named row goes through the attribute path, so its keyword is at the call site: `since`
    // without arguments is reported there. A null name takes the macro path, where the same fault
    // points at the input's own `since`.
    Result<Expr> e = c.name != nullptr
                         ? expand::read_selector(c.name, src.lex(c.args, 100), test::kToday)
                         : expand::read_cfg_input(src(c.args), test::kToday);
    EXPECT_EQ(e.ok() ? test::to_string(e.value()) : src.describe(e), c.out)
        << (c.name != nullptr ? c.name : "cfg!") << "(" << c.args << ")";
  }
}

TEST(TryCfg, KeepsOrDropsTheItemOrNamesTheFault) {
  using test::beta_v;
  using test::dev_v;
  using test::nightly_v;
  using test::stable_v;
  struct Case {
    const char* name;
    const char* args;
    Version version;
    std::string out;
  };
  const Version nightly = nightly_v(86, 0, Date{2025, 1, 1});
  // A date names one nightly: on a dev build `nightly` holds but `nightly(2025-01-01)` does not.
  // `1.85` takes in patch 1 while `1.85.0` does not. Stable 1.85 counts as before 2025-01-01, so
  // `since` and `before` give opposite answers for it. In `beta(1.34)` the blamed token is the
  // parenthesis group, which the expansion makes at the call site.
  const Case cases[] = {
      {"stable", "", stable_v(85), "keep"},
      {"stable", "", beta_v(85), "drop"},
      {"beta", "", stable_v(85), "drop"},
      {"beta", "", beta_v(85), "keep"},
      {"nightly", "", nightly, "keep"},
      {"nightly", "", dev_v(87), "keep"},
      {"nightly", "2025-01-01", nightly, "keep"},
      {"nightly", "2025-01-01", dev_v(87), "drop"},
      {"stable", "1.85", stable_v(85, 1), "keep"},
      {"stable", "1.85.0", stable_v(85, 1), "drop"},
      {"since", "1.34", stable_v(85), "keep"},
      {"since", "1.34", beta_v(34), "keep"},
      {"since", "1.86", stable_v(85), "drop"},
      {"since", "2025-01-01", stable_v(85), "drop"},
      {"before", "2025-01-01", stable_v(85), "keep"},
      {"before", "1.34", stable_v(85), "drop"},
      {"not", "nightly", stable_v(85), "keep"},
      {"any", "beta, nightly", stable_v(85), "drop"},
      {"any", "beta, nightly", dev_v(85), "keep"},
      {"all", "since(1.31), before(1.86)", stable_v(85), "keep"},
      {"all", "", stable_v(85), "expected `(` after `all` @ <call site>"},
      // The selector is read in full, and checked to end, before it is evaluated.
      {"since", "", stable_v(85), "expected `(` after `since` @ <call site>"},
      {"not", "", stable_v(85), "expected `(` after `not` @ <call site>"},
      {"beta", "1.34", stable_v(85), "unexpected token @ <call site>"},
      {"beta", "1.34", beta_v(85), "unexpected token @ <call site>"},
      {"stable", "1.34, 1.35", stable_v(34), "unexpected token @ 1.35"},
      {"since", "x", stable_v(85),
       "expected rustc release number like 1.85, or nightly date like "
       "2024-09-05 @ x"},
      {"not", "stable, beta", stable_v(85), "unexpected token @ beta"},
      {"any", "stable beta", stable_v(85), "expected `,` @ beta"},
      {"any", "stable,, beta", stable_v(85),
       "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all` @ ,"},
      {"nightly", "2025-01", nightly, "expected nightly date, like 2024-09-05 @ 2025-01"},
      {"stable", "2.0", stable_v(85), "expected rustc release number, like 1.31 @ 2.0"},
      // The name is the macro's own, whatever the arguments hold.
      {"beta", "stable", stable_v(85), "unexpected token @ <call site>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.name << "(" << c.args << ") on " << test::to_string(c.version));
    Source src;
    // Separate ranges keep a stray argument token from passing for one of the item's.
    TokenStream args = src.lex(c.args, 100);
    Result<TokenStream> r =
        expand::try_cfg(c.name, std::move(args), src.lex("fn f() {}", 1), c.version, test::kToday);
    std::string got;
    // `value()` asserts success, so the error is looked at first. Empty output means a drop, since
    // the item here has tokens. Anything unexpected is dumped in full, so that a failing row shows
    // what came out.
    if (!r.ok()) {
      got = src.describe(r);
    } else if (r.value().is_empty()) {
      got = "drop";
    } else if (std::string(dump(r.value(), true)) == kPrefix + std::string(" fn@1 f@2 ()@3 {}@4")) {
      got = "keep";
    } else {
      got = std::string(dump(r.value(), true));
    }
    EXPECT_EQ(got, c.out);
  }
}

TEST(TryCfg, EmptyArgumentsReadLikeNone) {
  Source src;
  // Shared by the three calls below, so it is passed as it is and not moved.
  TokenStream item = src("x");
  // No date is passed: no message expected in this test quotes one.
  Result<TokenStream> a = expand::try_cfg("stable", TokenStream(), item, test::stable_v(85));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(std::string(dump(a.value(), true)), kPrefix + std::string(" x@1"));

  // An empty host stream is empty too, and is not resolved to find that out.
  test::FakeHost host;
  Result<TokenStream> b =
      expand::try_cfg("stable", TokenStream::from_host(host.add({})), item, test::stable_v(85));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(std::string(dump(b.value(), true)), kPrefix + std::string(" x@1"));
  EXPECT_EQ(host.resolve_calls, 0);

  // An invisible group is not nothing: it becomes the argument list, and `stable(…)` then needs
  // a release.
  TokenStream args = src("«»");
  Result<TokenStream> c = expand::try_cfg("stable", std::move(args), item, test::stable_v(85));
  EXPECT_EQ(src.describe(c), "expected rustc release number, like 1.31 @ «»");
}

TEST(Cfg, TurnsAnErrorIntoTheCompileErrorTreesAlone) {
  struct Case {
    const char* name;
    const char* args;
    const char* out;
  };
  // In `x y` the fault runs from span 100 to 101: the first goes to `compile_error` and `!`, the
  // last to the braces and the string. A single token gives 100 for both ends, and a missing
  // argument list 0 for both. The error rows contain nothing of the item, whose spans are 1 to 3.
  const Case cases[] = {
      {"stable", "", "#@0 [allow@0 (clippy@0 :@0:@0 incompatible_msrv@0)@0]@0 fn@1 f@2 ;@3"},
      {"beta", "", ""},
      {"since", "", "compile_error@0 !@0 {\"expected `(` after `since`\"@0}@0"},
      {"since", "x",
       "compile_error@100 !@100 {\"expected rustc release number like 1.85, or "
       "nightly date like 2024-09-05\"@100}@100"},
      {"since", "x y",
       "compile_error@100 !@100 {\"expected rustc release number like 1.85, or "
       "nightly date like 2024-09-05\"@101}@101"},
  };
  for (const Case& c : cases) {
    Source src;
    TokenStream args = src.lex(c.args, 100);
    // `cfg` has no error result, so success and failure are compared alike, as tokens.
    EXPECT_EQ(dump(expand::cfg(c.name, std::move(args), src.lex("fn f;", 1), test::stable_v(85),
                               test::kToday),
                   true),
              c.out)
        << c.name << "(" << c.args << ")";
  }
}

TEST(CfgMacro, GivesTrueOrFalseAtTheCallSite) {
  struct Case {
    const char* input;
    Version version;
    std::string out;
  };
  // Invisible groups are looked through, at the top and inside `any`. Square brackets do not open
  // an argument list, so `stable` is complete and `[1.34]` is left over. Input without tokens has
  // nothing to point at, which puts the error at the call site.
  const Case cases[] = {
      {"stable", test::stable_v(85), "true@0"},
      {"beta", test::stable_v(85), "false@0"},
      {"beta", test::beta_v(85), "true@0"},
      {"any(stable, beta)", test::beta_v(85), "true@0"},
      {"nightly(2025-01-01)", test::nightly_v(85, 0, Date{2025, 1, 1}), "true@0"},
      {"«any(«stable»)»", test::stable_v(85), "true@0"},
      {"", test::stable_v(85),
       "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all` @ "
       "<call site>"},
      {"stable beta", test::stable_v(85), "unexpected token @ beta"},
      {"stable, beta", test::stable_v(85), "unexpected token @ ,"},
      {"stable[1.34]", test::stable_v(34), "unexpected token @ [1.34]"},
      // The keyword is the user's own token here, and keeps its span.
      {"since", test::stable_v(85), "expected `(` after `since` @ since"},
      {"any", test::stable_v(85), "expected `(` after `any` @ any"},
  };
  for (const Case& c : cases) {
    Source src;
    Result<TokenStream> r = expand::try_cfg_macro(src(c.input), c.version, test::kToday);
    EXPECT_EQ(r.ok() ? std::string(dump(r.value(), true)) : src.describe(r), c.out)
        << c.input << " on " << test::to_string(c.version);
  }
}

}  // namespace
}  // namespace tolvane
