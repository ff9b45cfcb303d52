/*
 * Checks where `insert_const` puts the new `const` and which items it and `check_fn_item` refuse.
 * Most tests are tables of source text run through `rewrite`, which lexes an item, calls both
 * functions, checks that nothing was lost, added or reordered, and returns the result as text for
 * comparison. The tables cover each state of the qualifier scan, raw identifiers, invisible groups
 * (written «») and sums of bounds behind pointers. The last two tests call `insert_const`
 * directly, to check spans and very long or deep input.
 */
#include "src/constfn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// Lexed items number their spans from 1, so in `rewrite` this value singles out the inserted token
// as long as an item uses fewer than 500 spans.
constexpr uint32_t kConstSpan = 500;
// The text after `@` is what the error's span covers, so a match also proves that the error points
// at the keyword and not into the item.
constexpr const char* kNoFn = "only allowed on a fn item @ const";

// The spans of the invisible groups in `stream`, at any depth of invisible nesting.
void invisible_spans(const TokenStream& stream, std::vector<Span>& out) {
  // Only invisible groups are entered. A visible group passes through `insert_const` whole, so
  // nothing inside it can come back in parentheses. Nested invisible groups do matter: in `«pub fn
  // f() -> &'static «dyn A + B»»` the outer one dissolves and the inner one is wrapped.
  for (const TokenTree& t : stream.trees()) {
    if (t.is_group(Delimiter::None)) {
      out.push_back(t.span());
      invisible_spans(t.group()->stream(), out);
    }
  }
}

// Rewrites `item` with the span of a `const` written in the arguments, and renders the result,
// or the error with the text it covers. It also checks what holds for every item: the kind check
// alone agrees, and on success the output is the cursor's tokens, in order and each once, plus
// exactly one new `const` (an invisible group that comes back in parentheses counted as itself).
std::string rewrite(const std::string& item) {
  Source src;
  // The identifier is copied out because the stream it is taken from is a temporary.
  Ident keyword = *src.lex("const", kConstSpan).trees().at(0).ident();
  TokenStream tokens = src.lex(item, 1);
  // The flat text and the group spans have to be taken now, because `tokens` is moved into
  // `insert_const` below. `check_fn_item` gets a copy.
  std::string flat = test::flat_dump(tokens);
  std::vector<Span> invisible;
  invisible_spans(tokens, invisible);
  Status is_fn = constfn::check_fn_item(tokens, keyword.span());
  Result<TokenStream> r = constfn::insert_const(std::move(tokens), keyword.span());
  // The two functions scan the prefix separately, so a change to one that is not made in the other
  // fails here for some item.
  EXPECT_EQ(is_fn.ok(), r.ok()) << item;
  if (!is_fn.ok()) {
    EXPECT_EQ(src.describe(is_fn), kNoFn) << item;
  }
  if (!r.ok()) return src.describe(r);
  TokenStream others;
  int inserted = 0;
  // Splits the output into the inserted token, which is counted, and the others, which must read
  // like the input.
  for (const TokenTree& t : r.value().trees()) {
    if (t.span() == Span{kConstSpan}) {
      // Any other token that carries the keyword's span adds 100, so the count cannot come to 1.
      inserted += t.is_ident("const") ? 1 : 100;
    } else if (t.is_group(Delimiter::Parenthesis) &&
               std::find(invisible.begin(), invisible.end(), t.span()) != invisible.end()) {
      // Parentheses that `insert_const` put in place of an invisible group keep that group's span,
      // which tells them from parentheses written in the item. They are turned back here, so `&
      // (dyn A + B)` compares as `& «dyn A + B»`.
      Group g(Delimiter::None, t.group()->stream());
      g.set_span(t.span());
      others.push(std::move(g));
    } else {
      others.push(t);
    }
  }
  EXPECT_EQ(inserted, 1) << item;
  EXPECT_EQ(test::flat_dump(others), flat) << item;
  // The rendering uses the real output, with added parentheses showing, and not the restored copy
  // in `others`.
  return std::string(dump(r.value()));
}

TEST(Qualifiers, FromIdentMatchesExactText) {
  struct Case {
    const char* text;
    Qualifiers q;
  };
  // The whole text has to match, including case and any `r#`, so `r#async` is no qualifier.
  // `const` gives Empty as well, which is why an existing one is passed on and never held back.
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
  // `insert_const` holds a qualifier back only when its value is greater than the current state,
  // so the numeric order is part of the behaviour and renumbering would move the `const`.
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
  // `state` is the text that brings the scan into a state, `token` the one that is tested there.
  struct Case {
    const char* state;
    const char* token;
    const char* out;
  };
  // After `unsafe` (2), `extern` (3) is greater and joins the held run, so `const` lands before
  // both. `async` (1) is not, so `unsafe` and `async` are both written out and `const` lands right
  // before `fn`. A literal is held only right after `extern`; anywhere else the prefix check
  // refuses it, and so the item.
  const Case cases[] = {
      {"", "async", "const async fn f ()"},
      {"", "unsafe", "const unsafe fn f ()"},
      {"", "extern", "const extern fn f ()"},
      {"", "\"X\"", kNoFn},
      {"", "fn", "const fn f ()"},
      {"", "pub", "pub const fn f ()"},
      {"", ";", kNoFn},
      {"", "(x)", kNoFn},
      {"", "<end>", kNoFn},

      {"async", "async", "async async const fn f ()"},
      {"async", "unsafe", "const async unsafe fn f ()"},
      {"async", "extern", "const async extern fn f ()"},
      {"async", "\"X\"", kNoFn},
      {"async", "fn", "const async fn f ()"},
      {"async", "pub", "async pub const fn f ()"},
      {"async", ";", kNoFn},
      {"async", "{x}", kNoFn},
      {"async", "<end>", kNoFn},

      {"unsafe", "async", "unsafe async const fn f ()"},
      {"unsafe", "unsafe", "unsafe unsafe const fn f ()"},
      {"unsafe", "extern", "const unsafe extern fn f ()"},
      {"unsafe", "\"X\"", kNoFn},
      {"unsafe", "fn", "const unsafe fn f ()"},
      {"unsafe", "pub", "unsafe pub const fn f ()"},
      {"unsafe", "#", kNoFn},
      {"unsafe", "[x]", kNoFn},
      {"unsafe", "#[x]", "unsafe # [x] const fn f ()"},
      {"unsafe", "<end>", kNoFn},

      {"extern", "async", "extern async const fn f ()"},
      {"extern", "unsafe", "extern unsafe const fn f ()"},
      {"extern", "extern", "extern extern const fn f ()"},
      {"extern", "\"X\"", "const extern \"X\" fn f ()"},
      {"extern", "1", "const extern 1 fn f ()"},
      {"extern", "b'x'", "const extern b'x' fn f ()"},
      {"extern", "fn", "const extern fn f ()"},
      {"extern", "pub", "extern pub const fn f ()"},
      {"extern", "=", kNoFn},
      {"extern", "(\"C\")", kNoFn},
      {"extern", "const", "extern const const fn f ()"},
      {"extern", "<end>", kNoFn},

      {"extern \"C\"", "async", "extern \"C\" async const fn f ()"},
      {"extern \"C\"", "unsafe", "extern \"C\" unsafe const fn f ()"},
      {"extern \"C\"", "extern", "extern \"C\" extern const fn f ()"},
      {"extern \"C\"", "\"X\"", kNoFn},
      {"extern \"C\"", "fn", "const extern \"C\" fn f ()"},
      {"extern \"C\"", "pub", "extern \"C\" pub const fn f ()"},
      {"extern \"C\"", ";", kNoFn},
      {"extern \"C\"", "default", "extern \"C\" default const fn f ()"},
      {"extern \"C\"", "<end>", kNoFn},
  };
  for (const Case& c : cases) {
    std::string token = c.token;
    // `<end>` stops the item right after the state's tokens, and `fn` brings its own `f()` so that
    // the keyword is not doubled.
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
  // In `unsafe async unsafe fn f()` the first `unsafe` is held, `async` flushes it and is written
  // out itself, and the state returns to Empty. The second `unsafe` is then held again, so `const`
  // lands before that one. A `const` already there is not merged with the new one, hence `const
  // const fn`. In `pub const X: fn()` the scan passes `pub` and `const` and stops at `X`, before
  // it gets to the `fn`.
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
      {"extern \"C\" \"C\" fn f()", kNoFn},
      {"extern 1 fn f()", "const extern 1 fn f ()"},
      {"const fn f()", "const const fn f ()"},
      {"struct S;", kNoFn},
      {"extern \"C\" { fn g(); }", kNoFn},
      // A first `fn` after anything but attributes, visibility and qualifiers is no function's.
      {"type F = unsafe fn();", kNoFn},
      {"pub const X: fn() -> u32 = f0;", kNoFn},
      {"pub static Y: fn() -> u32 = f0;", kNoFn},
      {"pub type T = fn() -> u32;", kNoFn},
      {"impl Tr for fn() {}", kNoFn},
      {"struct S(fn());", kNoFn},
      {"# fn f()", kNoFn},
      {"#[doc = \"fn\"] pub(crate) default unsafe extern \"C\" fn f() {}",
       "# [doc = \"fn\"] pub (crate) default const unsafe extern \"C\" fn f () {}"},
      {"pub(in a::b) safe fn f();", "pub (in a :: b) safe const fn f () ;"},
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
  // One refused token ends the scan, even if a real `fn` follows: `r#fn fn f()` fails at its first
  // token, and `extern r#async fn f()` at its second.
  const Case cases[] = {
      {"r#fn f()", kNoFn},
      {"r#fn fn f()", kNoFn},
      {"r#async fn f()", kNoFn},
      {"r#unsafe extern fn f()", kNoFn},
      {"extern r#async fn f()", kNoFn},
      {"async r#unsafe fn f()", kNoFn},
      {"r#pub fn f()", kNoFn},
      {"Fn f()", kNoFn},
      {"\"fn\" f()", kNoFn},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.item), c.out) << c.item;
}

// Invisible groups are looked into up to the `fn`; after it, every tree passes as it came, so a
// fragment such as a type holding `+` keeps its grouping.
TEST(InsertConst, InvisibleGroupsDissolveOnlyUpToTheFn) {
  struct Case {
    const char* item;
    const char* out;
  };
  // In `«pub fn f«()»» «{x}»` the outer group was opened to find `fn`, so its remaining trees come
  // out bare, while the unopened `«()»` and `«{x}»` stay grouped. An empty group before `fn`
  // yields no token and vanishes. Visible groups are not opened at all: `#[«inline»]` keeps its
  // inner group, and `(fn)` does not count as a `fn`.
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
      {"fn f«()» «{x}»", "const fn f «()» «{x}»"},
      {"«pub fn f«()»» «{x}»", "pub const fn f «()» «{x}»"},
      {"fn f() -> «dyn Tr + Sync» {x}", "const fn f () -> «dyn Tr + Sync» {x}"},
      {"«#[a]» «» fn f() where «T»: Copy, «T»: Copy {}",
       "# [a] const fn f () where «T» : Copy , «T» : Copy {}"},
      {"fn f(«a»: u8) { «x» }", "const fn f («a» : u8) {«x»}"},
      {"#[«inline»] «pub» fn f()", "# [«inline»] pub const fn f ()"},
      {"«»", kNoFn},
      {"«struct» S;", kNoFn},
      {"«type» F = fn();", kNoFn},
      {"«const X:» fn()", kNoFn},
      {"(fn)", kNoFn},
      {"[fn]", kNoFn},
      {"#[fn] struct S;", kNoFn},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.item), c.out) << c.item;
}

// After `fn`, an invisible group holding a sum of bounds right behind `&` or `*const` comes back
// in parentheses: a host that splices trees one by one loses what the group meant, and behind a
// pointer `dyn A + B` reads as one type only in parentheses. Nowhere else.
TEST(InsertConst, SumsBehindPointersComeBackInParentheses) {
  struct Case {
    const char* item;
    const char* out;
  };
  // A group is wrapped only if the tokens before it end in a pointer prefix and its `+` stands
  // outside angle brackets. `&mut 'a` does not qualify, as a lifetime counts only right after `&`,
  // and a bare `*` still lacks its `const` or `mut`. A repeated `mut` keeps the position, so `&'a
  // mut mut` does wrap. In `Box<A> + B` the bracket is closed again before the `+`; in `Box<dyn A
  // + B>` it is still open. For `««dyn A + B»»` the sum is seen through both groups, but only the
  // outer one becomes parentheses.
  const Case cases[] = {
      {"fn f() -> &'static «dyn A + B»", "const fn f () -> & 'static (dyn A + B)"},
      {"fn f() -> &«dyn A + B»", "const fn f () -> & (dyn A + B)"},
      {"fn f() -> &mut «dyn A + B»", "const fn f () -> & mut (dyn A + B)"},
      {"fn f() -> &'a mut «dyn A + B»", "const fn f () -> & 'a mut (dyn A + B)"},
      {"fn f() -> *const «dyn A + B»", "const fn f () -> * const (dyn A + B)"},
      {"fn f() -> *mut «dyn A + B»", "const fn f () -> * mut (dyn A + B)"},
      {"fn f() -> &&«dyn A + B»", "const fn f () -> && (dyn A + B)"},
      {"fn f() -> &««dyn A + B»»", "const fn f () -> & («dyn A + B»)"},
      {"fn f() -> &«Box<A> + B»", "const fn f () -> & (Box < A > + B)"},
      {"fn f() -> &«dyn Fn() -> u8 + Send»", "const fn f () -> & (dyn Fn () -> u8 + Send)"},
      {"«pub fn f() -> &'static «dyn A + B»»", "pub const fn f () -> & 'static (dyn A + B)"},
      // No sum, no pointer, or a sum inside angle brackets or a visible group: as it came.
      {"fn f() -> &«u32»", "const fn f () -> & «u32»"},
      {"fn f() -> «dyn A + B»", "const fn f () -> «dyn A + B»"},
      {"fn f() -> &«Box<dyn A + B>»", "const fn f () -> & «Box < dyn A + B >»"},
      {"fn f() -> &«(dyn A + B)»", "const fn f () -> & «(dyn A + B)»"},
      {"fn f() -> * «dyn A + B»", "const fn f () -> * «dyn A + B»"},
      {"fn f() -> &x «dyn A + B»", "const fn f () -> & x «dyn A + B»"},
      {"fn f() -> &mut 'a «dyn A + B»", "const fn f () -> & mut 'a «dyn A + B»"},
      {"fn f() -> &'a 'b «dyn A + B»", "const fn f () -> & 'a 'b «dyn A + B»"},
      {"fn f() -> *'a «dyn A + B»", "const fn f () -> * 'a «dyn A + B»"},
      {"fn f() -> &'a mut mut «dyn A + B»", "const fn f () -> & 'a mut mut (dyn A + B)"},
      {"fn f() -> *const mut «dyn A + B»", "const fn f () -> * const mut (dyn A + B)"},
      {"fn f(x: &«dyn A + B») {}", "const fn f (x : & «dyn A + B») {}"},
      {"fn f<T: «A + B»>() where «T»: «A + B» {}",
       "const fn f < T : «A + B» > () where «T» : «A + B» {}"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.item), c.out) << c.item;
}

TEST(InsertConst, ItemsWhoseOnlyFnIsInsideBracesAreNoFunctions) {
  // Each of these runs out or meets a token that no function prefix allows before any `fn` is
  // seen: `impl` right after `unsafe`, or the brace group after `extern "C"`.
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
  // The dump writes each token's span after `@`, and a group is numbered before its contents.
  // Number 4 is absent because it belonged to the invisible group around `pub`, which dissolved.
  EXPECT_EQ(dump(r.value(), true),
            "#@1 [inline@3]@2 pub@5 const@500 unsafe@6 extern@7 \"C\"@8 fn@9 f@10 "
            "(x@12 :@13 u8@14)@11 {}@15");
}

TEST(InsertConst, LongItemsAreHandledInOnePass) {
  constexpr uint32_t kBefore = 100000;
  TokenStream item;
  // Odd positions are `unsafe` and even ones `async`, so each `async` flushes the `unsafe` held
  // before it. All 100,000 are written out by the time `extern` arrives, and only `extern "C"` is
  // held when `fn` comes.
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
  // The input has 100,000 qualifiers and five more trees (`extern`, the ABI, `fn`, `f`, the
  // parameters); the new `const` makes six.
  ASSERT_EQ(out.size(), kBefore + 6);
  // The keyword is found by position here, since input token number 500 has the same span.
  EXPECT_TRUE(out[kBefore].is_ident("const"));
  EXPECT_EQ(out[kBefore].span(), Span{kConstSpan});
  bool in_order = true;
  for (uint32_t k = 0; k < out.size(); ++k) {
    // Before the `const`, index k holds span k + 1; behind it the insertion has shifted everything
    // by one, so index k holds span k. The results are gathered in one flag to avoid a separate
    // check for each token.
    if (k != kBefore) in_order &= out[k].span() == Span{k < kBefore ? k + 1 : k};
  }
  EXPECT_TRUE(in_order);

  // `fn` at the bottom of 100,000 nested invisible groups, and 100,000 groups after it.
  TokenStream deep = test::nest(kBefore, Delimiter::None, TokenStream(Ident("fn", Span{1})));
  for (uint32_t k = 0; k < kBefore; ++k) {
    deep.push(Group(Delimiter::None, TokenStream(Ident("x", Span{2 + k}))));
  }
  Result<TokenStream> d = constfn::insert_const(std::move(deep), Span{kConstSpan});
  ASSERT_TRUE(d.ok());
  std::vector<TokenTree> trees(d.value().trees());
  // What remains is `const`, `fn` and the 100,000 groups that follow, which keep their grouping.
  ASSERT_EQ(trees.size(), kBefore + 2);
  EXPECT_TRUE(trees[0].is_ident("const"));
  EXPECT_TRUE(trees[1].is_ident("fn"));
  ASSERT_TRUE(trees.back().is_group(Delimiter::None));
  // The last group was pushed with k = 99,999, so its `x` has span 2 + 99,999 = 100,001.
  EXPECT_EQ(std::string(dump(trees.back().group()->stream(), true)),
            "x@" + std::to_string(kBefore + 1));
}

}  // namespace
}  // namespace tolvane
