/*
 * Exercises how errors pick their spans, keep their message and become compile_error tokens, and
 * how a Result halts on access to the side it lacks. Spans here are small numbers, so an expected
 * position can be counted off the test text.
 */
#include "src/error.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

TEST(Error, GroupSpansItsFirstAndLastTree) {
  struct Case {
    const char* group;
    uint32_t begin;
    uint32_t end;
    const char* covered;
  };
  // Spans count tokens from 1, an opening delimiter taking a number and a closing one none: in
  // `((x) y)` the outer group is 1, `(x)` is 2, x is 3 and y is 4. A nested group is a single
  // tree, so `((x y))` begins and ends at 2.
  const Case cases[] = {
      {"()", 1, 1, "()"},
      {"[]", 1, 1, "[]"},
      {"(1.34)", 2, 2, "1.34"},
      {"(a, b)", 2, 4, "a, b"},
      {"(a b c d)", 2, 5, "a b c d"},
      {"((x) y)", 2, 4, "(x) y"},
      {"(y (x))", 2, 3, "y (x)"},
      {"((x y))", 2, 2, "(x y)"},
      {"(«a b»)", 2, 2, "«a b»"},
      {"(«» a)", 2, 3, "«» a"},
  };
  for (const Case& c : cases) {
    Source src;
    Error e = Error::group(src.group(c.group), "boom");
    EXPECT_EQ(e.msg, "boom") << c.group;
    EXPECT_EQ(e.begin, Span{c.begin}) << c.group;
    EXPECT_EQ(e.end, Span{c.end}) << c.group;
    EXPECT_EQ(src.covered(e.begin, e.end), c.covered) << c.group;
  }
}

TEST(Error, GroupOfAHostGroupResolvesItsContents) {
  Source src;
  test::FakeHost host;
  // The group's own span 9 lies apart from its contents' 1 to 3, so the two cannot be confused:
  // only the empty group below reports 9.
  Group g = Group::from_host(Delimiter::Parenthesis, Span{9}, host.add(src.lex("a b c", 1)));
  Error e = Error::group(g, "boom");
  EXPECT_EQ(e.begin, Span{1});
  EXPECT_EQ(e.end, Span{3});
  Error empty = Error::group(Group::from_host(Delimiter::Parenthesis, Span{9}, host.add({})), "x");
  EXPECT_EQ(empty.begin, Span{9});
  EXPECT_EQ(empty.end, Span{9});
}

TEST(Error, ConstructorsKeepTheirSpansAndACopyOfTheMessage) {
  std::string text = "first";
  Error one(Span{4}, StrView(text));
  Error two = Error::spanning(Span{5}, Span{6}, StrView(text));
  // Overwriting the source string shows that both errors hold their own copy, not a view of it.
  text = "changed";
  EXPECT_EQ(one.msg, "first");
  EXPECT_EQ(one.begin, Span{4});
  EXPECT_EQ(one.end, Span{4});
  EXPECT_EQ(two.msg, "first");
  EXPECT_EQ(two.begin, Span{5});
  EXPECT_EQ(two.end, Span{6});
}

TEST(Error, IntoCompileErrorIsExactlyThreeTrees) {
  TokenStream out = Error::spanning(Span{5}, Span{7}, "unexpected token").into_compile_error();
  // The dump writes each span as `@n`, so this one string fixes the order, the nesting and which
  // of the two spans each tree carries.
  EXPECT_EQ(dump(out, true), "compile_error@5 !@5 {\"unexpected token\"@7}@7");
  std::vector<TokenTree> trees(out.trees());
  ASSERT_EQ(trees.size(), 3u);
  EXPECT_TRUE(trees[0].is_ident("compile_error"));
  ASSERT_TRUE(trees[1].is_punct('!'));
  EXPECT_EQ(trees[1].punct()->spacing(), Spacing::Alone);
  ASSERT_TRUE(trees[2].is_group(Delimiter::Brace));
  std::vector<TokenTree> body(trees[2].group()->stream().trees());
  ASSERT_EQ(body.size(), 1u);
  ASSERT_NE(body[0].literal(), nullptr);
  EXPECT_EQ(body[0].span(), Span{7});

  EXPECT_EQ(dump(Error(Span::call_site(), "x").into_compile_error(), true),
            "compile_error@0 !@0 {\"x\"@0}@0");
}

TEST(Error, MessagesBecomeOneWellFormedStringLiteral) {
  // The explicit length 12 keeps the text past the embedded NUL, where a plain C string would end.
  const std::string messages[] = {
      "expected `(` after `since`",
      R"(a "quoted" word)",
      R"(back\slash \n not a newline)",
      "line one\nline two\ttab",
      "non-ASCII: \xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\xA6\x80",
      std::string("NUL \0 inside", 12),
      "",
  };
  for (const std::string& m : messages) {
    std::vector<TokenTree> trees(Error(Span{1}, StrView(m)).into_compile_error().trees());
    ASSERT_EQ(trees.size(), 3u) << m;
    std::vector<TokenTree> body(trees[2].group()->stream().trees());
    ASSERT_EQ(body.size(), 1u) << m;
    ASSERT_NE(body[0].literal(), nullptr) << m;
    // The literal is decoded back rather than compared with one spelling, so any escaping that
    // yields the same message passes.
    EXPECT_EQ(test::rust_string_value(std::string_view(body[0].literal()->to_string())), m)
        << body[0].literal()->to_string();
  }
}

// Where the death tests put what they read, so that the read is not left out.
volatile int sink;

// Reading the side a Result does not hold stops the program where TOLVANE_ASSERT is on.
TEST(ResultDeathTest, ReadingTheOtherSideStopsTheProgram) {
  struct Case {
    const char* name;
    void (*run)();
    const char* condition;
  };
  const Case cases[] = {
      {"value() of an error", [] { sink = Result<int>(Error(Span{1}, "e")).value(); }, "ok_"},
      {"const value() of an error",
       [] {
         // A named const object picks the const overload of value(); the temporary in the case
         // above picks the other.
         const Result<int> r(Error(Span{1}, "e"));
         sink = r.value();
       },
       "ok_"},
      {"take() of an error", [] { sink = Result<int>(Error(Span{1}, "e")).take(); }, "ok_"},
      {"error() of a value", [] { sink = static_cast<int>(Result<int>(1).error().msg.size()); },
       "!ok_"},
      {"take_error() of a value",
       [] { sink = static_cast<int>(Result<int>(1).take_error().msg.size()); }, "!ok_"},
  };
  for (const Case& c : cases) {
    // The condition comes right after `failed: `, so the pattern for `ok_` does not match a
    // failure of `!ok_`.
    EXPECT_DEATH(c.run(), std::string("error\\.h:[0-9]+: assertion failed: ") + c.condition)
        << c.name;
  }
}

}  // namespace
}  // namespace tolvane
