/*
 * Checks the selector parser and evaluator through tables of short texts. A `Source` turns text
 * into tokens with numbered spans, `expr::parse` reads one selector from a cursor over them, and
 * the tests compare the printed tree, the error with the tokens it covers, and whatever the cursor
 * still holds. The evaluation tests then run parsed trees against fixed versions. The nesting
 * tests go to both sides of the depth limit, and build token trees by hand for depths far beyond
 * it.
 */
#include "src/expr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/token.h"
#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// The expected messages are spelled out again here instead of being shared with the parser, so a
// change of wording there fails these tests until both sides agree.
constexpr const char* kOneOf =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
constexpr const char* kRelease = "expected rustc release number, like 1.31";
// The date in this text is the `today` handed to the parser, so it has to agree with
// `test::kToday`.
constexpr const char* kDate = "expected nightly date, like 2024-09-05";
constexpr const char* kBound =
    "expected rustc release number like 1.85, or nightly date like 2024-09-05";

// Joins a message and the tokens it covers in the form that `Source::describe` gives for a failed
// result. `<call site>` takes the place of the tokens when the error has none to point at.
std::string msg(const char* m, const char* covered) { return std::string(m) + " @ " + covered; }

TEST(ExprParse, KeywordMessageIsExact) {
  // An empty stream, so `parse_at` fails on its first `peek`.
  Cursor it{TokenStream()};
  Result<Expr> e = expr::parse(it, test::kToday);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().msg, kOneOf);
  // 16 characters of lead-in, 53 for the eight keywords with their backticks and 14 for the seven
  // separators make 83.
  EXPECT_EQ(e.error().msg.size(), 83u);
}

TEST(ExprParse, ReadsOneSelectorAndLeavesTheRest) {
  struct Case {
    const char* input;
    // The tree printed back in a regular form, so it can differ from the input:
    // `nightly(2025-1-1,)` loses its comma and gains zeros, giving `nightly(2025-01-01)`.
    const char* parsed;
    // The tokens left on the cursor after a successful parse; the parser must not consume them or
    // complain about them.
    const char* rest;
  };
  // The rows go from plain selectors to optional trailing commas, nesting, leftovers and invisible
  // groups, which are written « and ». Only parentheses count as an argument, so `stable[1.34]` is
  // a bare `stable` with a group left over. `beta` takes no argument, so even `(1.34)` stays
  // behind it.
  const Case cases[] = {
      {"stable", "stable", ""},
      {"beta", "beta", ""},
      {"nightly", "nightly", ""},
      {"stable(1.34)", "stable(1.34)", ""},
      {"stable(1.34.2)", "stable(1.34.2)", ""},
      {"stable(1.34.0,)", "stable(1.34.0)", ""},
      {"stable(1.34,)", "stable(1.34)", ""},
      {"nightly(2025-01-01)", "nightly(2025-01-01)", ""},
      {"nightly(2025-1-1,)", "nightly(2025-01-01)", ""},
      {"since(1.34)", "since(1.34)", ""},
      {"since(1.34,)", "since(1.34)", ""},
      {"since(1.34.0)", "since(1.34.0)", ""},
      {"since(2025-01-01)", "since(2025-01-01)", ""},
      {"before(1.34.0)", "before(1.34.0)", ""},
      {"before(2025-01-01,)", "before(2025-01-01)", ""},
      {"not(nightly)", "not(nightly)", ""},
      {"not(nightly,)", "not(nightly)", ""},
      {"any()", "any()", ""},
      {"all()", "all()", ""},
      {"any(stable, beta)", "any(stable, beta)", ""},
      {"any(stable, beta,)", "any(stable, beta)", ""},
      {"all(nightly,)", "all(nightly)", ""},
      {"all(since(1.31), before(1.34))", "all(since(1.31), before(1.34))", ""},
      {"not(any())", "not(any())", ""},
      {"any(not(all(stable, beta)), nightly(2025-01-01), stable(1.2))",
       "any(not(all(stable, beta)), nightly(2025-01-01), stable(1.2))", ""},
      // The spacing of punctuation is not looked at.
      {"since(1.31 . 0)", "since(1.31.0)", ""},
      {"nightly(2025 - 01 - 01)", "nightly(2025-01-01)", ""},
      // What follows one selector is the caller's.
      {"stable beta", "stable", "beta"},
      {"beta(1.34)", "beta", "(1.34)"},
      {"stable[1.34]", "stable", "[1.34]"},
      {"nightly{}", "nightly", "{}"},
      {"nightly, x", "nightly", ", x"},
      {"since(1.34) x", "since(1.34)", "x"},
      // Invisible groups read as if they were absent.
      {"«stable»", "stable", ""},
      {"«««beta»»»", "beta", ""},
      {"«since»(1.34)", "since(1.34)", ""},
      {"since«(1.34)»", "since(1.34)", ""},
      {"stable«(1.34)»", "stable(1.34)", ""},
      {"nightly«(2025-01-01)»", "nightly(2025-01-01)", ""},
      {"«not»«(stable)»", "not(stable)", ""},
      {"any(«stable», «» beta)", "any(stable, beta)", ""},
      {"any(«stable,» beta)", "any(stable, beta)", ""},
      {"any(«»)", "any()", ""},
      {"not(«»nightly«»)", "not(nightly)", ""},
      {"since(«1.34»)", "since(1.34)", ""},
      {"since(«1.31» . 0)", "since(1.31.0)", ""},
      {"nightly(«2025» - «01» - 01)", "nightly(2025-01-01)", ""},
      {"stable(1.34«,»)", "stable(1.34)", ""},
  };
  for (const Case& c : cases) {
    // Each case gets its own `Source`, which is needed again after the parse to describe an error.
    Source src;
    Cursor it(src(c.input));
    Result<Expr> e = expr::parse(it, test::kToday);
    ASSERT_TRUE(e.ok()) << c.input << ": " << src.describe(e);
    EXPECT_EQ(test::to_string(e.value()), c.parsed) << c.input;
    // Draining empties the cursor, so this can only come after the parse.
    EXPECT_EQ(dump(it.drain()), c.rest) << c.input;
  }
}

// Each row fixes three things about a failure: the message, the tokens it covers and how far the
// cursor got. The last one differs by error. A token that is no keyword is consumed, so `,` leaves
// nothing, while a wrong token where `(` was expected stays, so `since 1.34` leaves `1.34`. An
// error inside a group leaves nothing of that group, because the outer cursor has already passed
// it.
TEST(ExprParse, ErrorsNameTheOffendingTokens) {
  struct Case {
    const char* input;
    std::string error;
    // The span id of the first offending token where its text alone is ambiguous; else 0.
    uint32_t begin;
    const char* rest;
  };
  // Span ids count tokens from 1, and an opening parenthesis takes one while its closing partner
  // takes none. In `not(stable,,)` the ids are `not` 1, `(` 2, `stable` 3 and the commas 4 and 5,
  // so 5 proves that the second comma is blamed.
  const Case cases[] = {
      {"", msg(kOneOf, "<call site>"), 0, ""},
      {"«»", msg(kOneOf, "<call site>"), 0, ""},
      {"Stable", msg(kOneOf, "Stable"), 0, ""},
      {"r#stable", msg(kOneOf, "r#stable"), 0, ""},
      {"stable_", msg(kOneOf, "stable_"), 0, ""},
      {"1.34", msg(kOneOf, "1.34"), 0, ""},
      {"\"stable\"", msg(kOneOf, "\"stable\""), 0, ""},
      {"(stable)", msg(kOneOf, "(stable)"), 0, ""},
      {",", msg(kOneOf, ","), 0, ""},
      {"since", msg("expected `(` after `since`", "since"), 0, ""},
      {"before", msg("expected `(` after `before`", "before"), 0, ""},
      {"not", msg("expected `(` after `not`", "not"), 0, ""},
      {"any", msg("expected `(` after `any`", "any"), 0, ""},
      {"all", msg("expected `(` after `all`", "all"), 0, ""},
      {"«since» «»", msg("expected `(` after `since`", "since"), 0, ""},
      {"since 1.34", msg("expected `(`", "1.34"), 0, "1.34"},
      {"since[1.34]", msg("expected `(`", "[1.34]"), 0, "[1.34]"},
      {"not{stable}", msg("expected `(`", "{stable}"), 0, "{stable}"},
      {"any, x", msg("expected `(`", ","), 0, ", x"},
      {"not()", msg(kOneOf, "<call site>"), 0, ""},
      {"not(stable, beta)", msg("unexpected token", "beta"), 0, ""},
      {"not(stable beta)", msg("unexpected token", "beta"), 0, ""},
      {"not(stable,,)", msg("unexpected token", ","), 5, ""},
      {"stable(1.34, 1.35)", msg("unexpected token", "1.35"), 0, ""},
      {"stable(1.31 0)", msg("unexpected token", "0"), 0, ""},
      {"stable(1.34,,)", msg("unexpected token", ","), 5, ""},
      {"stable()", msg(kRelease, "()"), 0, ""},
      {"stable(2.0)", msg(kRelease, "2.0"), 0, ""},
      {"stable(x y)", msg(kRelease, "x y"), 0, ""},
      {"stable(2025-01-01)", msg(kRelease, "2025-01-01"), 0, ""},
      {"nightly()", msg(kDate, "()"), 0, ""},
      {"nightly(2025-01)", msg(kDate, "2025-01"), 0, ""},
      {"nightly(1.34)", msg(kDate, "1.34"), 0, ""},
      {"nightly(2025-01-01 x)", msg("unexpected token", "x"), 0, ""},
      {"nightly(2025-01-01,,)", msg("unexpected token", ","), 9, ""},
      {"since()", msg(kBound, "()"), 0, ""},
      {"since(x)", msg(kBound, "x"), 0, ""},
      {"since(\"1.31\")", msg(kBound, "\"1.31\""), 0, ""},
      {"since(-1)", msg(kBound, "-1"), 0, ""},
      {"since(.5)", msg(kBound, ".5"), 0, ""},
      {"since(1)", msg(kDate, "1"), 0, ""},
      {"since(2025)", msg(kDate, "2025"), 0, ""},
      {"since(2.0)", msg(kRelease, "2.0"), 0, ""},
      {"before(x, y)", msg(kBound, "x, y"), 0, ""},
      {"since(1.34 x)", msg("unexpected token", "x"), 0, ""},
      {"since(1.34, 1.35)", msg("unexpected token", "1.35"), 0, ""},
      {"any(stable,,beta)", msg(kOneOf, ","), 5, ""},
      {"any(,)", msg(kOneOf, ","), 3, ""},
      {"any(stable beta)", msg("expected `,`", "beta"), 0, ""},
      {"any(stable[1.34])", msg("expected `,`", "[1.34]"), 0, ""},
      {"all(beta(1.34))", msg("expected `,`", "(1.34)"), 0, ""},
      {"all(stable, since)", msg("expected `(` after `since`", "since"), 0, ""},
      {"any(stable, 1.34)", msg(kOneOf, "1.34"), 0, ""},
      {"any(not(since(x)))", msg(kBound, "x"), 0, ""},
      {"all(any(nightly(2025-13-01)))", msg(kDate, "2025-13-01"), 0, ""},
  };
  for (const Case& c : cases) {
    Source src;
    Cursor it(src(c.input));
    Result<Expr> e = expr::parse(it, test::kToday);
    // The value is read only when the assertion fails, which is when there is a tree to print.
    ASSERT_FALSE(e.ok()) << c.input << " parsed as " << test::to_string(e.value());
    EXPECT_EQ(src.describe(e), c.error) << c.input;
    // 0 marks a row without this check; real ids start at 1.
    if (c.begin != 0) {
      EXPECT_EQ(e.error().begin, Span{c.begin}) << c.input;
    }
    EXPECT_EQ(dump(it.drain()), c.rest) << c.input;
  }
}

// The versions that the evaluation table's columns stand for, in column order.
const Version kColumns[] = {
    test::stable_v(34, 2), test::stable_v(100, 0),
    test::beta_v(34, 0),   test::nightly_v(34, 0, Date{2025, 1, 1}),
    test::dev_v(34, 0),
};

// Unlike `expr::parse`, this wants the whole text to be one selector, so leftover tokens make it
// fail. The caller owns `src` and can use it afterwards to describe the error.
Result<Expr> parse_text(Source& src, const std::string& text) {
  Cursor it(src(text));
  TOLVANE_TRY(Expr e, expr::parse(it, test::kToday));
  TOLVANE_CHECK(token::parse_end(it));
  return e;
}

TEST(ExprEval, DecidesForEveryChannel) {
  struct Case {
    const char* selector;
    // One digit per column of kColumns: 1.34.2 stable, 1.100.0 stable, 1.34.0 beta, 1.34.0
    // nightly 2025-01-01, 1.34.0 dev.
    const char* truth;
  };
  // `since(1.34)` holds for the beta, nightly and dev builds of 1.34, but `since(1.34.2)` does
  // not, as their patch is 0. Minor numbers compare as numbers, so 1.100 is later than 1.34 and
  // `since(1.9)` holds everywhere. Against a date, stable and beta count as before it and dev as
  // after it, whatever the date; only the nightly column changes, between 2025-01-01 and
  // 2025-01-02.
  const Case cases[] = {
      {"stable", "11000"},
      {"beta", "00100"},
      {"nightly", "00011"},
      {"nightly(2025-01-01)", "00010"},
      {"nightly(2025-01-02)", "00000"},
      {"nightly(2024-12-31)", "00000"},
      {"stable(1.34)", "10000"},
      {"stable(1.34.2)", "10000"},
      {"stable(1.34.0)", "00000"},
      {"stable(1.35)", "00000"},
      {"stable(1.100)", "01000"},
      {"stable(1.100.0)", "01000"},
      {"since(1.0)", "11111"},
      {"since(1.9)", "11111"},
      {"since(1.34)", "11111"},
      {"since(1.34.0)", "11111"},
      {"since(1.34.2)", "11000"},
      {"since(1.34.3)", "01000"},
      {"since(1.100)", "01000"},
      {"since(1.100.0)", "01000"},
      {"since(1.100.1)", "00000"},
      {"since(1.101)", "00000"},
      {"before(1.34)", "00000"},
      {"before(1.34.3)", "10111"},
      {"before(1.101)", "11111"},
      {"since(0-0-0)", "00011"},
      {"since(2016-01-01)", "00011"},
      {"since(2024-12-31)", "00011"},
      {"since(2025-01-01)", "00011"},
      {"since(2025-01-02)", "00001"},
      {"since(2999-12-31)", "00001"},
      {"before(2025-01-01)", "11100"},
      {"before(2025-01-02)", "11110"},
      {"before(2999-12-31)", "11110"},
      {"not(nightly)", "11100"},
      {"not(not(nightly))", "00011"},
      {"any()", "00000"},
      {"all()", "11111"},
      {"not(any())", "11111"},
      {"not(all())", "00000"},
      {"any(stable, beta)", "11100"},
      {"all(since(1.31), before(1.35))", "10111"},
      {"all(nightly, since(2025-01-01))", "00011"},
      {"any(nightly(2025-01-01), stable(1.100))", "01010"},
      {"all(stable, not(stable(1.34)))", "01000"},
  };
  for (const Case& c : cases) {
    Source src;
    Result<Expr> e = parse_text(src, c.selector);
    ASSERT_TRUE(e.ok()) << c.selector << ": " << src.describe(e);
    std::string truth;
    // Collecting one digit per column first lets a failure show the whole row instead of a single
    // wrong version.
    for (const Version& v : kColumns) truth += e.value().eval(v) ? '1' : '0';
    EXPECT_EQ(truth, c.truth) << c.selector;
  }
}

// `ge` and `lt` are called separately by `eval`, so nothing in the evaluator itself makes `since`
// and `before` opposites. This runs 20 bounds against 12 versions, 240 pairs, and wants exactly
// one of the two to hold in each.
TEST(ExprEval, BeforeIsNotSinceForEveryBound) {
  // Includes bounds just below, at and above versions in the next table, the largest numbers used,
  // and dates such as 0-0-0 and 2025-02-31 that are on no calendar but must still parse.
  const char* bounds[] = {
      "1.0",        "1.0.0",      "1.9",           "1.10",       "1.33.9",
      "1.34",       "1.34.0",     "1.34.1",        "1.34.2",     "1.34.3",
      "1.35",       "1.65535",    "1.65535.65535", "0-0-0",      "2016-03-01",
      "2024-12-31", "2025-01-01", "2025-01-02",    "2025-02-31", "2999-12-31",
  };
  // Some versions equal a bound exactly, such as 1.34.2 or the nightly of 2025-01-01, where a
  // mix-up of "later" and "later or equal" would show.
  const Version versions[] = {
      test::stable_v(0, 0),
      test::stable_v(34, 0),
      test::stable_v(34, 2),
      test::stable_v(65535, 65535),
      test::beta_v(34, 1),
      test::beta_v(10, 0),
      test::nightly_v(34, 0, Date{2025, 1, 1}),
      test::nightly_v(10, 0, Date{2016, 3, 1}),
      test::nightly_v(35, 0, Date{0, 0, 0}),
      test::nightly_v(99, 0, Date{2999, 12, 31}),
      test::dev_v(0, 0),
      test::dev_v(34, 0),
  };
  for (const char* b : bounds) {
    Source src;
    Result<Expr> since = parse_text(src, std::string("since(") + b + ")");
    Result<Expr> before = parse_text(src, std::string("before(") + b + ")");
    ASSERT_TRUE(since.ok() && before.ok()) << b;
    for (const Version& v : versions) {
      // Fails when both hold as well as when neither does.
      EXPECT_NE(since.value().eval(v), before.value().eval(v)) << b << " on " << test::to_string(v);
    }
  }
}

// Builds `<open>` n times, then `inner`, then `<close>` n times: a selector nested n deep.
std::string nested(const char* open, size_t n, const char* inner, const char* close) {
  // For example, `not(` and `)` with n = 2 around `stable` give `not(not(stable))`.
  return test::repeat(open, n) + inner + test::repeat(close, n);
}

TEST(ExprParse, NestingIsBoundedAt256) {
  struct Case {
    const char* open;
    const char* close;
    // What the selector nested 256 deep evaluates to on a stable compiler.
    bool value;
    // The span id of the first level's keyword, and how many ids each level takes.
    uint32_t first_keyword;
    // Used to work out where level 257 starts. `any(beta, ` takes four ids, for `any`, `(`, `beta`
    // and the comma, so that keyword has id 1 + 256 * 4 = 1025; for `not(` it is 1 + 256 * 2 =
    // 513.
    uint32_t ids_per_level;
  };
  // The 256 `not`s cancel out because their number is even, and in `any(beta, ` the result comes
  // from the innermost `stable`. The last row adds two invisible groups per level, which take span
  // ids but must not count towards the limit.
  const Case cases[] = {
      {"not(", ")", true, 1, 2},       {"any(", ")", true, 1, 2},     {"all(", ")", true, 1, 2},
      {"any(beta, ", ")", true, 1, 4}, {"«not(«", "»)»", true, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    Source src;
    Result<Expr> ok = parse_text(src, nested(c.open, expr::kMaxDepth, "stable", c.close));
    ASSERT_TRUE(ok.ok()) << src.describe(ok);
    EXPECT_EQ(ok.value().eval(test::stable_v(85)), c.value);

    // A new `Source` starts its ids at 1 again, which the expected position below relies on.
    Source deeper;
    Result<Expr> e = parse_text(deeper, nested(c.open, expr::kMaxDepth + 1, "stable", c.close));
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().msg, "selector nested too deeply");
    // At the keyword that would open level 257.
    EXPECT_EQ(e.error().begin, Span{c.first_keyword + expr::kMaxDepth * c.ids_per_level});
    // The error covers the keyword alone, not the group behind it.
    EXPECT_EQ(e.error().end, e.error().begin);
  }
}

// Every keyword built here gets span 1, while the tests below give other spans to `beta` and
// `stable` inside it. An error that begins at span 1 therefore points at a nesting keyword.
TokenStream keyword_group(const char* keyword, TokenStream contents) {
  TokenStream level(Ident(keyword, Span{1}));
  level.push(Group(Delimiter::Parenthesis, std::move(contents)));
  return level;
}

TEST(ExprParse, HundredThousandLevelsEndInAClearError) {
  // Far past the limit of 256: the parser must give up at level 257 and leave the remaining levels
  // unread.
  constexpr size_t kDepth = 100000;
  struct Case {
    const char* shape;
    // Wraps one more level around a selector.
    TokenStream (*wrap)(TokenStream);
  };
  const Case cases[] = {
      {"not(…)", [](TokenStream s) { return keyword_group("not", std::move(s)); }},
      {"any(…)", [](TokenStream s) { return keyword_group("any", std::move(s)); }},
      {"all(…)", [](TokenStream s) { return keyword_group("all", std::move(s)); }},
      {"any(beta, …,)",
       [](TokenStream s) {
         // Puts a plain sibling before the nested selector and a comma after it, so every level
         // goes through the list loop's second round.
         TokenStream contents(Ident("beta", Span{2}));
         contents.push(Punct(',', Spacing::Alone));
         contents.extend(std::move(s));
         contents.push(Punct(',', Spacing::Alone));
         return keyword_group("any", std::move(contents));
       }},
      {"«not(…)»",
       [](TokenStream s) {
         // `Delimiter::None` makes an invisible group, written « and » in the text tables.
         return TokenStream(Group(Delimiter::None, keyword_group("not", std::move(s))));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    TokenStream s(Ident("stable", Span{3}));
    // Each round wraps the stream built so far, so the first `stable` ends up innermost. Moving it
    // in and out avoids copying an ever deeper tree.
    for (size_t k = 0; k < kDepth; ++k) s = c.wrap(std::move(s));
    Cursor it(std::move(s));
    Result<Expr> e = expr::parse(it, test::kToday);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().msg, "selector nested too deeply");
    EXPECT_EQ(e.error().begin, Span{1});
  }

  // Nesting that is not selector nesting reads like the flat selector.
  {
    // 100000 invisible groups around one keyword are no selector levels, so the parse must
    // succeed.
    Cursor it(test::nest(kDepth, Delimiter::None, TokenStream(Ident("stable", Span{1}))));
    Result<Expr> e = expr::parse(it, test::kToday);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(test::to_string(e.value()), "stable");
  }
  {
    // The same again for the operand of a `not`, which makes a selector only one level deep.
    Cursor it(keyword_group(
        "not", test::nest(kDepth, Delimiter::None, TokenStream(Ident("beta", Span{2})))));
    Result<Expr> e = expr::parse(it, test::kToday);
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(test::to_string(e.value()), "not(beta)");
  }
  {
    // `stable((((…(1.34)…))))`: the release reader meets a group, and the error spans it.
    TokenStream inner = test::nest(kDepth - 1, Delimiter::Parenthesis,
                                   TokenStream(Literal::from_source("1.34", Span{2})));
    // Adds the last of the 100000 parentheses; this outermost group becomes the argument of
    // `stable`.
    inner = TokenStream(Group(Delimiter::Parenthesis, std::move(inner)));
    TokenStream s(Ident("stable", Span{1}));
    s.extend(std::move(inner));
    Cursor it(std::move(s));
    Result<Expr> e = expr::parse(it, test::kToday);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().msg, kRelease);
    // The groups here are built without a span of their own, so the error is expected at the call
    // site.
    EXPECT_EQ(e.error().begin, Span::call_site());
  }
  // Width is not depth.
  {
    Source src;
    // 10001 children on a single level: depth stays at 1 however long the list is.
    Result<Expr> e = parse_text(src, "any(" + test::repeat("beta, ", 10000) + "stable)");
    ASSERT_TRUE(e.ok()) << src.describe(e);
    // The 10000 `beta`s are all false on a stable version, so only the last child can make this
    // true. On the nightly below no child holds.
    EXPECT_TRUE(e.value().eval(test::stable_v(85)));
    EXPECT_FALSE(e.value().eval(test::nightly_v(85, 0, Date{2025, 1, 1})));
  }
}

}  // namespace
}  // namespace tolvane
