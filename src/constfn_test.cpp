#include "src/constfn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

constexpr uint32_t kConstSpan = 500;

// Rewrites `item` with the span of a `const` written in the arguments, and renders the result,
// or the error with the text it covers. On success it also checks what holds for every item:
// the output is the cursor's tokens, in order and each once, plus exactly one new `const`.
std::string rewrite(const std::string& item) {
  Source src;
  Ident keyword = *src.lex("const", kConstSpan).trees().at(0).ident();
  TokenStream tokens = src.lex(item, 1);
  std::string flat = test::flat_dump(tokens);
  Result<TokenStream> r = constfn::insert_const(std::move(tokens), keyword.span());
  if (!r.ok()) return src.describe(r);
  TokenStream others;
  int inserted = 0;
  for (const TokenTree& t : r.value().trees()) {
    if (t.span() == Span{kConstSpan}) {
      inserted += t.is_ident("const") ? 1 : 100;
    } else {
      others.push(t);
    }
  }
  EXPECT_EQ(inserted, 1) << item;
  EXPECT_EQ(std::string(dump(others, true)), flat) << item;
  return std::string(dump(r.value()));
}

constexpr const char* kNoFn = "only allowed on a fn item @ const";

TEST(Qualifiers, FromIdentMatchesExactText) {
  struct Case {
    const char* text;
    Qualifiers q;
  };
  const Case cases[] = {
      {"async", Qualifiers::AfterAsync},   {"unsafe", Qualifiers::AfterUnsafe},
      {"extern", Qualifiers::AfterExtern}, {"fn", Qualifiers::Empty},
      {"const", Qualifiers::Empty},        {"pub", Qualifiers::Empty},
      {"Async", Qualifiers::Empty},        {"r#async", Qualifiers::Empty},
      {"r#unsafe", Qualifiers::Empty},     {"r#extern", Qualifiers::Empty},
      {"async_", Qualifiers::Empty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(constfn::from_ident(Ident(c.text, Span{})), c.q) << c.text;
  }
  const Qualifiers ascending[] = {Qualifiers::Empty, Qualifiers::AfterAsync,
                                  Qualifiers::AfterUnsafe, Qualifiers::AfterExtern,
                                  Qualifiers::AfterAbi};
  for (int a = 0; a < 5; ++a) {
    EXPECT_EQ(static_cast<int>(ascending[a]), a);
    for (int b = 0; b < 5; ++b) {
      EXPECT_EQ(ascending[a] > ascending[b], a > b) << a << " " << b;
      EXPECT_EQ(ascending[a] == ascending[b], a == b) << a << " " << b;
    }
  }
}

// One row per cell of the transition table: the state is set up by the tokens before the one
// under test, and `fn f()` follows it (except for "fn" and the end of the tokens themselves).
// Where "const" lands shows whether the token was held back or flushed.
TEST(InsertConst, EveryTransition) {
  struct Case {
    const char* state;
    const char* token;
    const char* out;
  };
  const Case cases[] = {
      {"", "async", "const async fn f ()"},
      {"", "unsafe", "const unsafe fn f ()"},
      {"", "extern", "const extern fn f ()"},
      {"", "\"X\"", "\"X\" const fn f ()"},
      {"", "fn", "const fn f ()"},
      {"", "pub", "pub const fn f ()"},
      {"", ";", "; const fn f ()"},
      {"", "(x)", "(x) const fn f ()"},
      {"", "<end>", kNoFn},

      {"async", "async", "async async const fn f ()"},
      {"async", "unsafe", "const async unsafe fn f ()"},
      {"async", "extern", "const async extern fn f ()"},
      {"async", "\"X\"", "async \"X\" const fn f ()"},
      {"async", "fn", "const async fn f ()"},
      {"async", "pub", "async pub const fn f ()"},
      {"async", ";", "async ; const fn f ()"},
      {"async", "{x}", "async {x} const fn f ()"},
      {"async", "<end>", kNoFn},

      {"unsafe", "async", "unsafe async const fn f ()"},
      {"unsafe", "unsafe", "unsafe unsafe const fn f ()"},
      {"unsafe", "extern", "const unsafe extern fn f ()"},
      {"unsafe", "\"X\"", "unsafe \"X\" const fn f ()"},
      {"unsafe", "fn", "const unsafe fn f ()"},
      {"unsafe", "pub", "unsafe pub const fn f ()"},
      {"unsafe", "#", "unsafe # const fn f ()"},
      {"unsafe", "[x]", "unsafe [x] const fn f ()"},
      {"unsafe", "<end>", kNoFn},

      {"extern", "async", "extern async const fn f ()"},
      {"extern", "unsafe", "extern unsafe const fn f ()"},
      {"extern", "extern", "extern extern const fn f ()"},
      {"extern", "\"X\"", "const extern \"X\" fn f ()"},
      {"extern", "1", "const extern 1 fn f ()"},
      {"extern", "b'x'", "const extern b'x' fn f ()"},
      {"extern", "fn", "const extern fn f ()"},
      {"extern", "pub", "extern pub const fn f ()"},
      {"extern", "=", "extern = const fn f ()"},
      {"extern", "(\"C\")", "extern (\"C\") const fn f ()"},
      {"extern", "<end>", kNoFn},

      {"extern \"C\"", "async", "extern \"C\" async const fn f ()"},
      {"extern \"C\"", "unsafe", "extern \"C\" unsafe const fn f ()"},
      {"extern \"C\"", "extern", "extern \"C\" extern const fn f ()"},
      {"extern \"C\"", "\"X\"", "extern \"C\" \"X\" const fn f ()"},
      {"extern \"C\"", "fn", "const extern \"C\" fn f ()"},
      {"extern \"C\"", "pub", "extern \"C\" pub const fn f ()"},
      {"extern \"C\"", ";", "extern \"C\" ; const fn f ()"},
      {"extern \"C\"", "<end>", kNoFn},
  };
  for (const Case& c : cases) {
    std::string token = c.token;
    std::string item = std::string(c.state) + " " +
                       (token == "<end>" ? ""
                        : token == "fn"  ? "fn f()"
                                         : token + " fn f()");
    EXPECT_EQ(rewrite(item), c.out) << "state after `" << c.state << "`, token " << c.token;
  }
}

TEST(InsertConst, WorkedExamples) {
  struct Case {
    const char* item;
    const char* out;
  };
  const Case cases[] = {
      {"fn f()", "const fn f ()"},
      {"pub fn f()", "pub const fn f ()"},
      {"pub unsafe extern \"C\" fn f()", "pub const unsafe extern \"C\" fn f ()"},
      {"async unsafe fn f()", "const async unsafe fn f ()"},
      {"extern fn f()", "const extern fn f ()"},
      {"#[inline] pub(super) async fn f()", "# [inline] pub (super) const async fn f ()"},
      {"unsafe async fn f()", "unsafe async const fn f ()"},
      {"extern unsafe fn f()", "extern unsafe const fn f ()"},
      {"unsafe unsafe fn f()", "unsafe unsafe const fn f ()"},
      {"extern \"C\" \"C\" fn f()", "extern \"C\" \"C\" const fn f ()"},
      {"extern 1 fn f()", "const extern 1 fn f ()"},
      {"const fn f()", "const const fn f ()"},
      {"struct S;", kNoFn},
      {"extern \"C\" { fn g(); }", kNoFn},
      {"type F = unsafe fn();", "type F = const unsafe fn () ;"},
      // After a flush the scan starts afresh.
      {"unsafe async unsafe fn f()", "unsafe async const unsafe fn f ()"},
      {"async pub async fn f()", "async pub const async fn f ()"},
      // Only the first top-level `fn` counts.
      {"fn f() {} fn g() {}", "const fn f () {} fn g () {}"},
      {"pub fn f(x: fn()) -> fn() { x }", "pub const fn f (x : fn ()) -> fn () {x}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.item), c.out) << c.item;
}

TEST(InsertConst, RawIdentifiersAreNeverKeywords) {
  struct Case {
    const char* item;
    const char* out;
  };
  const Case cases[] = {
      {"r#fn f()", kNoFn},
      {"r#fn fn f()", "r#fn const fn f ()"},
      {"r#async fn f()", "r#async const fn f ()"},
      {"r#unsafe extern fn f()", "r#unsafe const extern fn f ()"},
      {"extern r#async fn f()", "extern r#async const fn f ()"},
      {"async r#unsafe fn f()", "async r#unsafe const fn f ()"},
      {"Fn f()", kNoFn},
      {"\"fn\" f()", kNoFn},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.item), c.out) << c.item;
}

TEST(InsertConst, InvisibleGroupsDissolveVisibleGroupsPassWhole) {
  struct Case {
    const char* item;
    const char* out;
  };
  const Case cases[] = {
      {"«pub» fn f()", "pub const fn f ()"},
      {"«pub unsafe» fn f()", "pub const unsafe fn f ()"},
      {"«async» «unsafe» fn f()", "const async unsafe fn f ()"},
      {"««unsafe»» fn f()", "const unsafe fn f ()"},
      {"«extern» «\"C\"» fn f()", "const extern \"C\" fn f ()"},
      {"«pub(crate) «unsafe»» fn f()", "pub (crate) const unsafe fn f ()"},
      {"pub «» fn f()", "pub const fn f ()"},
      {"«fn» f()", "const fn f ()"},
      {"«unsafe fn» f()", "const unsafe fn f ()"},
      {"fn f«()» «{x}»", "const fn f () {x}"},
      {"fn f(«a»: u8) { «x» }", "const fn f («a» : u8) {«x»}"},
      {"#[«inline»] «pub» fn f()", "# [«inline»] pub const fn f ()"},
      {"«»", kNoFn},
      {"«struct» S;", kNoFn},
      {"(fn)", kNoFn},
      {"[fn]", kNoFn},
      {"#[fn] struct S;", kNoFn},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.item), c.out) << c.item;
}

TEST(InsertConst, ItemsWhoseOnlyFnIsInsideBracesAreNoFunctions) {
  const char* cases[] = {
      "",
      "impl S { fn f() {} }",
      "trait T { fn f(); }",
      "extern \"C\" { fn g(); }",
      "mod m { fn f() {} }",
      "unsafe impl Send for S {}",
  };
  for (const char* item : cases) EXPECT_EQ(rewrite(item), kNoFn) << item;
}

TEST(InsertConst, SpansOfTheOutputAreThoseOfTheInput) {
  Source src;
  TokenStream item = src.lex("#[inline] «pub» unsafe extern \"C\" fn f(x: u8) {}", 1);
  Result<TokenStream> r = constfn::insert_const(std::move(item), Span{kConstSpan});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump(r.value(), true),
            "#@1 [inline@3]@2 pub@5 const@500 unsafe@6 extern@7 \"C\"@8 fn@9 f@10 "
            "(x@12 :@13 u8@14)@11 {}@15");
}

TEST(InsertConst, LongItemsAreHandledInOnePass) {
  constexpr uint32_t kBefore = 100000;
  TokenStream item;
  for (uint32_t k = 1; k <= kBefore; ++k) item.push(Ident(k % 2 ? "unsafe" : "async", Span{k}));
  item.push(Ident("extern", Span{kBefore + 1}));
  item.push(Literal::from_source("\"C\"", Span{kBefore + 2}));
  item.push(Ident("fn", Span{kBefore + 3}));
  item.push(Ident("f", Span{kBefore + 4}));
  Group params(Delimiter::Parenthesis, TokenStream());
  params.set_span(Span{kBefore + 5});
  item.push(params);

  Result<TokenStream> r = constfn::insert_const(std::move(item), Span{kConstSpan});
  ASSERT_TRUE(r.ok());
  std::vector<TokenTree> out(r.value().trees());
  ASSERT_EQ(out.size(), kBefore + 6);
  EXPECT_TRUE(out[kBefore].is_ident("const"));
  EXPECT_EQ(out[kBefore].span(), Span{kConstSpan});
  bool in_order = true;
  for (uint32_t k = 0; k < out.size(); ++k) {
    if (k != kBefore) in_order &= out[k].span() == Span{k < kBefore ? k + 1 : k};
  }
  EXPECT_TRUE(in_order);

  // `fn` at the bottom of 100,000 nested invisible groups, and 100,000 tokens after it.
  TokenStream deep = test::nest(kBefore, Delimiter::None, TokenStream(Ident("fn", Span{1})));
  for (uint32_t k = 0; k < kBefore; ++k) {
    deep.push(Group(Delimiter::None, TokenStream(Ident("x", Span{2 + k}))));
  }
  Result<TokenStream> d = constfn::insert_const(std::move(deep), Span{kConstSpan});
  ASSERT_TRUE(d.ok());
  std::vector<TokenTree> trees(d.value().trees());
  ASSERT_EQ(trees.size(), kBefore + 2);
  EXPECT_TRUE(trees[0].is_ident("const"));
  EXPECT_TRUE(trees[1].is_ident("fn"));
  EXPECT_TRUE(trees.back().is_ident("x"));
  EXPECT_EQ(trees.back().span(), Span{kBefore + 1});
}

}  // namespace
}  // namespace tolvane
