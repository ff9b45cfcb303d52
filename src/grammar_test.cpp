/*
 * Feeds small pieces of source text to the grammar and word tables and compares what comes back
 * with strings written out by hand. Each source is lexed by a `test::Source` and flattened into
 * one array of tokens, so that a position is a plain index and a group is an opening and a closing
 * token that know each other. The grammar tests turn the indices they get back into words, which
 * keeps the expected values readable in the rows. The word test needs no tokens and asks the table
 * directly.
 */
#include "src/grammar.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using grammar::Target;

// The enumerator's number is the index, so the names must stay in the order in which `Target`
// declares its values; one added in the middle there shifts every later name here.
const char* name(Target t) {
  static const char* const kNames[] = {"none",
                                       "item",
                                       "macro call",
                                       "let",
                                       "statement",
                                       "field",
                                       "variant",
                                       "arm",
                                       "parameter",
                                       "generic",
                                       "element",
                                       "operator statement",
                                       "operator element",
                                       "expression",
                                       "where",
                                       "tokens"};
  return kNames[int(t)];
}

// What each attribute of an item stands on, in order, as `<target> <the word after it>`.
std::string targets(const TokenStream& item) {
  syntax::Trees flat;
  syntax::flatten(item, flat);
  // The map is built over the flat tokens and answers by their indices, so `i` below means the
  // same token in both.
  grammar::Map map(flat.tokens);
  std::string out;
  const Vec<syntax::Token>& t = flat.tokens;
  for (uint32_t i = 0; i < t.size(); ++i) {
    if (map.target(i) == Target::None) continue;
    // `i` is the `#` and `i + 1` the `[`, whose partner is the index of its `]`. In `#[g] a` the
    // tokens are `#` 0, `[` 1, `g` 2, `]` 3 and `a` 4, so `after` is 3 + 1 = 4. An attribute may
    // also end the input, hence the bounds checks before `t[after]`; that case reads as `(token)`,
    // as do literals, punctuation and closing delimiters.
    uint32_t after = t[i + 1].partner() + 1;
    std::string next = after < t.size() && t[after].kind == syntax::Kind::Ident
                           ? std::string(t[after].word())
                       : after < t.size() && t[after].kind == syntax::Kind::Open ? "(group)"
                                                                                 : "(token)";
    out += std::string(out.empty() ? "" : ", ") + name(map.target(i)) + " " + next;
  }
  return out;
}

// Each row is an item and what its attributes (all `#[g]`) stand on.
TEST(Grammar, TellsWhatEveryAttributeStandsOn) {
  // Several rows guard against taking the wrong braces for a body. In `match unsafe { X } { ... }`
  // and `match { n } { ... }` the first braces belong to the matched value, so the arms are in the
  // second; after `match if c { 1 } else { 2 }` they are in the third. In `a.union(b) { ... }` the
  // word `union` is a method name and starts no item, so the braces hold the loop's statements.
  struct Case {
    const char* item;
    const char* expected;
  } cases[] = {
      {"struct S<#[g] T> { #[g] a: u8, #[g] pub b: Vec<u8> }", "generic T, field a, field pub"},
      {"enum E { #[g] A = 1 << 2, #[g] B(#[g] u8) }", "variant A, variant B, field u8"},
      {"fn f(#[g] x: u8) { #[g] let y = 1; #[g] g(); #[g] x += 1; #[g] m!(); #[g] y }",
       "parameter x, let let, statement g, operator statement x, macro call m, statement y"},
      {"fn f() { match unsafe { X } { #[g] 3 => 1, _ => 2 } match { n } { #[g] _ => {} } }",
       "arm (token), arm _"},
      {"fn f() { match if c { 1 } else { 2 } { #[g] 3 => 1, _ => 2 } }", "arm (token)"},
      {"fn f() { for x in a.union(b) { #[g] { n += 1; } } }", "statement (group)"},
      {"fn f() { let t = (#[g] a, #[g] a + b, [#[g] 1]); g(#[g] x); S { #[g] a, #[g] b: 1 }; }",
       "element a, operator element a, element (token), element x, element a, element b"},
      {"fn f() { let c = |#[g] x| #[g] x; let d = a < #[g] b; let e = #[g] 1; }",
       "parameter x, expression x, expression b, expression (token)"},
      {"fn f<T>() where #[g] T: Copy {}", "where T"},
      {"fn f() { m!(#[g] a); stringify!({ #[g] b }); }", "tokens a, tokens b"},
      {"macro_rules! m { (#[g] $x:tt) => { $(#[$a])* #[g] $v fn k() {} struct S { $(pub $f: u8,)* "
       "#[g] pub e: u8 } match x { $($p => $e,)* #[g] _ => {} } }; }",
       "tokens (token), tokens (token), item (token), field pub, arm _"},
      {"fn f() { «#[g] let x = 1;» #[g] «a» ; }", "let let, statement (group)"},
      // `async move`, `const move` and `gen move` start expressions, whose blocks hold statements.
      {"fn f() { #[g] async move { 1 }; #[g] const move || 1; #[g] async move |x| x; let y = gen "
       "move { #[g] let z = 1; }; }",
       "statement async, statement const, statement async, let let"},
  };
  for (const Case& c : cases) {
    test::Source src;
    EXPECT_EQ(targets(src(c.item)), c.expected) << c.item;
  }
}

// Expressions that nest without a group between them are deep input too: 100,000 closures of
// closures, headers of headers and casts to fn pointers are read without running the native
// stack out.
TEST(Grammar, ReadsDeepExpressionsWithoutNativeRecursion) {
  const std::string deep[] = {"|a| ", "if ", "match "};
  for (const std::string& step : deep) {
    std::string item = "fn f() { #[g] let c = ";
    for (int i = 0; i < 100000; ++i) item += step;
    // The `x;` ends the first `let` after all its nested steps, so the second attribute is found
    // only if the reader gets to the far end of them.
    item += "x; #[g] let d = x as ";
    for (int i = 0; i < 100000; ++i) item += "fn() -> ";
    item += "u8; }";
    test::Source src;
    // Eight characters hold the first result and the comma after it. The comma appears only when a
    // second attribute was found as well, so it shows that the reader went on past the first deep
    // expression.
    EXPECT_EQ(targets(src(item)).substr(0, 8), "let let,") << step;
  }
}

TEST(Grammar, PutsConstInFrontOfTheQualifiers) {
  struct Case {
    const char* item;
    const char* expected;
  } cases[] = {
      {"pub fn f() {}", "fn"},
      {"pub(crate) unsafe extern \"C\" fn f() {}", "unsafe"},
      {"default async unsafe fn f() {}", "async"},
      {"extern fn f() {}", "extern"},
  };
  for (const Case& c : cases) {
    test::Source src;
    syntax::Trees flat;
    syntax::flatten(src(c.item), flat);
    const Vec<syntax::Token>& t = flat.tokens;
    const uint32_t last = static_cast<uint32_t>(t.size()) - 1;
    // In `pub(crate) unsafe extern "C" fn f() {}` the `fn` is token 7, after `pub` 0, the
    // parentheses 1 to 3, `unsafe` 4, `extern` 5 and `"C"` 6. The position for `const` is then 4:
    // behind the visibility or `default`, in front of the other qualifiers, or at the `fn` itself
    // when there are none.
    const uint32_t fn = grammar::fn_keyword(t, 0, last);
    // Ends the test before `fn` serves as an index when it lies beyond the last token.
    ASSERT_LE(fn, last) << c.item;
    EXPECT_EQ(std::string(t[grammar::const_position(t, 0, fn)].word()), c.expected) << c.item;
  }
}

// Each word's number and what the grammar asks of it, at each end of each length of the table and
// for the words that are none of them.
TEST(Syntax, Words) {
  using syntax::Word;
  // The three flags are independent of each other: `union` may start an item without being a
  // keyword, and `move` is a keyword that starts an expression but no item. The rows for
  // `Word::None` are near misses: `macro_rulez` has the length of `macro_rules` and differs in its
  // last letter, `overrides` is one letter too long, `Fn` differs in case, and `r#fn` is not the
  // keyword `fn`.
  struct Case {
    const char* text;
    Word word;
    bool keyword, item, expression;
  };
  const Case cases[] = {
      {"as", Word::As, true, false, false},
      {"in", Word::In, true, false, false},
      {"box", Word::Box, true, false, true},
      {"use", Word::Use, true, true, false},
      {"auto", Word::Auto, false, true, false},
      {"self", Word::SelfValue, true, false, false},
      {"Self", Word::SelfType, true, false, false},
      {"type", Word::Type, true, true, false},
      {"async", Word::Async, true, true, false},
      {"move", Word::Move, true, false, true},
      {"union", Word::Union, false, true, false},
      {"yield", Word::Yield, true, false, true},
      {"become", Word::Become, true, false, true},
      {"$crate", Word::DollarCrate, false, false, false},
      {"unsafe", Word::Unsafe, true, true, false},
      {"default", Word::Default, false, true, false},
      {"virtual", Word::Virtual, true, false, false},
      {"abstract", Word::Abstract, true, false, false},
      {"override", Word::Override, true, false, false},
      {"macro_rules", Word::MacroRules, false, true, false},
      {"gen", Word::Gen, false, false, false},
      {"raw", Word::Raw, false, false, false},
      {"r#fn", Word::None, false, false, false},
      {"fnn", Word::None, false, false, false},
      {"Fn", Word::None, false, false, false},
      {"x", Word::None, false, false, false},
      {"", Word::None, false, false, false},
      {"macro_rulez", Word::None, false, false, false},
      {"overrides", Word::None, false, false, false},
  };
  for (const Case& c : cases) {
    const Word w = syntax::word_of(c.text);
    EXPECT_EQ(int(w), int(c.word)) << c.text;
    EXPECT_EQ(syntax::is_keyword(w), c.keyword) << c.text;
    EXPECT_EQ(syntax::may_start_item(w), c.item) << c.text;
    EXPECT_EQ(syntax::starts_expression(w), c.expression) << c.text;
  }
}

// Where the path that ends at each `x` starts, as the text from there.
TEST(Grammar, FindsWhereAPathStarts) {
  // A path is followed back over words and `::` but not over a closing `>`: both `<T>::x` and
  // `Vec::<u8>::x` give just `x`, without the `::` before it. A leading `::` counts where nothing
  // of a path precedes it, as in `a = ::x`.
  struct Case {
    const char* item;
    const char* expected;
  } cases[] = {
      {"fn f() { x; }", "x"},
      {"fn f() { a::b::x; }", "a::b::x"},
      {"fn f() { ::a::x; }", "::a::x"},
      {"fn f() { $crate::a::x; }", "$crate::a::x"},
      {"fn f() { <T>::x; Vec::<u8>::x; }", "x x"},
      {"fn f() { a = ::x; }", "::x"},
  };
  for (const Case& c : cases) {
    test::Source src;
    syntax::Trees flat;
    syntax::flatten(src(c.item), flat);
    const Vec<syntax::Token>& t = flat.tokens;
    std::string got;
    for (uint32_t i = 0; i < t.size(); ++i) {
      if (t[i].word() != "x") continue;
      std::string path;
      // The range includes `i`, so a lone `x` starts at itself. Each `:` is a token of its own: in
      // the row with `a::b::x` the `x` is token 11 and its path starts at token 5, six tokens
      // earlier.
      for (uint32_t k = grammar::path_start(t, i); k <= i; ++k) {
        path +=
            t[k].kind == syntax::Kind::Ident ? std::string(t[k].word()) : std::string(1, t[k].ch);
      }
      got += (got.empty() ? "" : " ") + path;
    }
    EXPECT_EQ(got, c.expected) << c.item;
  }
}

}  // namespace
}  // namespace tolvane
