/*
 * Checks the token model by building streams, groups and single tokens and comparing them with
 * expected text. Input is either lexed by `Source`, which numbers spans so that order and origin
 * can be checked, or handed over by a `FakeHost`, which counts how often its streams are resolved.
 * Results are mostly read through `dump`; with `true` as its second argument it writes each token
 * as text@span. The string literal tests instead read the literal back with `rust_string_value`
 * and compare values. The nesting tests pass by finishing without exhausting the stack, so much of
 * their work happens in destructors at the end of a scope.
 */
#include "base/token_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/token_source.h"

namespace tolvane {
namespace {

using test::FakeHost;
using test::nest;
using test::rust_string_value;
using test::Source;

// Whether `text` holds only characters that print as themselves: no control characters and no
// bidirectional overrides, which rustc would lint or a terminal would hide.
bool printable(std::string_view text) {
  // There is no increment here: `next_scalar` moves `i` past the scalar it reads. Text that does
  // not decode counts as unprintable.
  for (size_t i = 0; i < text.size();) {
    std::optional<char32_t> c = test::next_scalar(text, i);
    if (!c || *c < 0x20 || *c == 0x7F || (*c >= 0x202A && *c <= 0x202E) ||
        (*c >= 0x2066 && *c <= 0x2069) || *c == 0x200E || *c == 0x200F || *c == 0x061C) {
      return false;
    }
  }
  return true;
}

std::string all_control_characters() {
  // NUL is left out because it has cases of its own; the result is 31 characters below the space
  // plus DEL, 32 in all.
  std::string s;
  for (int c = 1; c < 0x20; ++c) s += char(c);
  s += '\x7F';
  return s;
}

TEST(LiteralString, ValueRoundTripsAsOneCleanLiteral) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // A `std::string` rather than a C string, so that a NUL inside the value survives: `"a\0b"s`
    // has length 3.
    std::string value;
    // The exact literal text, where it is worth pinning down; empty to check the value only.
    std::string text;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain", "expected `(`", R"("expected `(`")"},
      {"quotes", R"(say "hi")", R"("say \"hi\"")"},
      {"backslashes", R"(C:\dir\ \u{41})", R"("C:\\dir\\ \\u{41}")"},
      {"apostrophe", "it's", R"("it's")"},
      {"newline, return, tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
      {"NUL", "a\0b"s, R"("a\0b")"},
      {"NUL before a digit", std::string(1, '\0') + "7", R"("\07")"},
      {"other control characters", "\x01\x1F\x7F", R"("\u{1}\u{1f}\u{7f}")"},
      {"every control character", all_control_characters(), ""},
      {"non-ASCII", "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\xA6\x80",
       "\"\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\xA6\x80\""},
      {"bidi override", "a\xE2\x80\xAEz", R"("a\u{202e}z")"},
      {"bidi isolates and marks", "\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", ""},
      {"line separator", "a\xE2\x80\xA8z", ""},
      {"braces and hashes", R"({}"# r#"x"#)", ""},
      {"long", std::string(10000, 'x') + "\"" + std::string(10000, '\\'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Literal lit = Literal::string(StrView(c.value));
    EXPECT_EQ(lit.span(), Span::call_site());
    // The "empty" case is still compared, since its expected text is the two quote characters and
    // not an empty string.
    if (!c.text.empty()) {
      EXPECT_EQ(std::string(lit.to_string()), c.text);
    }
    // This is asked of the literal's source text, not its value: a newline has to show up as a
    // backslash and `n`, because the raw byte 0x0A would fail the check.
    EXPECT_TRUE(printable(std::string_view(lit.to_string()))) << lit.to_string();
    EXPECT_EQ(rust_string_value(std::string_view(lit.to_string())), c.value) << lit.to_string();
  }
}

TEST(LiteralString, MalformedUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string value;
    std::string read_back;
  };
  // The expected values have one U+FFFD for each rejected byte, not one for each broken sequence.
  // `\xE2\x82x` gives two and then keeps the `x`, and `\xF4\x90\x80\x80`, which would encode
  // 0x110000, gives four. Valid scalars on either side of a bad byte stay as they are.
  const Case cases[] = {
      {"lone 0xFF", "\xFF", fffd},
      {"stray continuation byte", "a\x80z", "a" + fffd + "z"},
      {"truncated at the end", "ab\xC3", "ab" + fffd},
      {"truncated before ASCII", "\xE2\x82x", fffd + fffd + "x"},
      {"overlong NUL", std::string("\xC0\x80"), fffd + fffd},
      {"overlong slash", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"encoded surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"valid around invalid", "\xC3\xA9\xFF\xC3\xA9", "\xC3\xA9" + fffd + "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Literal lit = Literal::string(StrView(c.value));
    EXPECT_TRUE(printable(std::string_view(lit.to_string()))) << lit.to_string();
    EXPECT_EQ(rust_string_value(std::string_view(lit.to_string())), c.read_back) << lit.to_string();
  }
}

TEST(Tokens, TextsAndSpansComeBackAsGiven) {
  // The `r#` prefix is part of the identifier's text and has to come back with it.
  Ident raw("r#fn", Span{7});
  EXPECT_EQ(raw.to_string(), "r#fn");
  EXPECT_EQ(raw.span(), Span{7});
  Ident unicode("\xC3\xA9t\xC3\xA9", Span{8});
  EXPECT_EQ(unicode.to_string(), "\xC3\xA9t\xC3\xA9");

  Punct p(':', Spacing::Joint);
  EXPECT_EQ(p.span(), Span::call_site());
  EXPECT_EQ(p.as_char(), U':');
  EXPECT_EQ(p.spacing(), Spacing::Joint);
  p.set_span(Span{9});
  EXPECT_EQ(p.span(), Span{9});

  Literal lit = Literal::from_source("1.34", Span{3});
  EXPECT_EQ(lit.to_string(), "1.34");
  lit.set_span(Span{4});
  EXPECT_EQ(lit.span(), Span{4});
}

TEST(Tokens, GroupSpanCoversItWhole) {
  Source src;
  // Spans from `src(...)` count up from 1 in a new `Source`, hence a@1 and b@2. The group itself
  // is given no span and so starts at the call site.
  Group g(Delimiter::Bracket, src("a b"));
  EXPECT_EQ(g.span(), Span::call_site());
  EXPECT_EQ(g.delimiter(), Delimiter::Bracket);
  EXPECT_EQ(dump(g.stream(), true), "a@1 b@2");
  g.set_span(Span{42});
  EXPECT_EQ(g.span(), Span{42});

  TokenTree t(g);
  EXPECT_EQ(t.kind(), TokenTree::Kind::Group);
  EXPECT_EQ(t.span(), Span{42});
  t.set_span(Span{43});
  EXPECT_EQ(t.span(), Span{43});
  EXPECT_EQ(dump(TokenStream(t), true), "[a@1 b@2]@43");
  // The inner tokens keep their spans whatever happens to the group's.
  EXPECT_EQ(dump(t.group()->stream(), true), "a@1 b@2");
}

TEST(Tokens, KindsAndPredicates) {
  struct Case {
    TokenTree tree;
    TokenTree::Kind kind;
    bool ident_fn;
    bool punct_colon;
    bool paren;
    bool invisible;
  };
  // The predicates look at kind and exact text together: `r#fn` is an identifier but not `fn`, and
  // a literal whose text is `fn` is not an identifier at all. An invisible group matches only
  // `Delimiter::None`.
  const Case cases[] = {
      {Ident("fn", Span{}), TokenTree::Kind::Ident, true, false, false, false},
      {Ident("r#fn", Span{}), TokenTree::Kind::Ident, false, false, false, false},
      {Punct(':', Spacing::Alone), TokenTree::Kind::Punct, false, true, false, false},
      {Punct(';', Spacing::Alone), TokenTree::Kind::Punct, false, false, false, false},
      {Literal::from_source("fn", Span{}), TokenTree::Kind::Literal, false, false, false, false},
      {Group(Delimiter::Parenthesis, TokenStream()), TokenTree::Kind::Group, false, false, true,
       false},
      {Group(Delimiter::None, TokenStream()), TokenTree::Kind::Group, false, false, false, true},
      {Group(Delimiter::Brace, TokenStream()), TokenTree::Kind::Group, false, false, false, false},
  };
  for (const Case& c : cases) {
    std::string shown(dump(TokenStream(c.tree)));
    EXPECT_EQ(c.tree.kind(), c.kind) << shown;
    EXPECT_EQ(c.tree.is_ident("fn"), c.ident_fn) << shown;
    EXPECT_EQ(c.tree.is_punct(':'), c.punct_colon) << shown;
    EXPECT_EQ(c.tree.is_group(Delimiter::Parenthesis), c.paren) << shown;
    EXPECT_EQ(c.tree.is_group(Delimiter::None), c.invisible) << shown;
  }
}

TEST(TokenStream, BuildingKeepsOrder) {
  Source src;
  EXPECT_TRUE(TokenStream().is_empty());
  EXPECT_FALSE(TokenStream(Ident("x", Span{})).is_empty());
  EXPECT_FALSE(TokenStream().last().has_value());

  // The second argument of `lex` is the first span. A group takes its number before its contents
  // do, so the parentheses get 2, `b` and `c` get 3 and 4, and `d` gets 5.
  std::vector<TokenTree> trees(src.lex("a (b c) d", 1).trees());
  TokenStream s = TokenStream::from_iter(trees.begin(), trees.end());
  EXPECT_EQ(dump(s, true), "a@1 (b@3 c@4)@2 d@5");
  EXPECT_EQ(dump(TokenStream(*s.last()), true), "d@5");

  struct Case {
    const char* first;
    const char* second;
    const char* joined;
  };
  const Case cases[] = {
      {"", "", ""},
      {"", "x", "x@20"},
      {"x", "", "x@10"},
      {"x y", "z w", "x@10 y@11 z@20 w@21"},
  };
  // The two halves start at 10 and 20, so the spans in `joined` show which half each token came
  // from and that `extend` did not renumber it.
  for (const Case& c : cases) {
    Source parts;
    TokenStream a = parts.lex(c.first, 10);
    a.extend(parts.lex(c.second, 20));
    EXPECT_EQ(dump(a, true), c.joined) << c.first << " + " << c.second;
    EXPECT_EQ(a.is_empty(), std::string_view(c.joined).empty());
  }

  // Iteration yields the top-level trees; a group is one tree.
  TokenStream::Iter it = src.lex("a (b c) d", 30).into_iter();
  std::vector<std::string> seen;
  while (Optional<TokenTree> t = it.next())
    seen.push_back(std::string(dump(TokenStream(*t), true)));
  EXPECT_EQ(seen, (std::vector<std::string>{"a@30", "(b@32 c@33)@31", "d@34"}));
  // The loop above ended on an empty result; asking once more has to give an empty result again.
  EXPECT_FALSE(it.next().has_value());
}

TEST(TokenStream, CopiesAndGroupContentsAreIndependentValues) {
  Source src;
  TokenStream original = src("a b");
  TokenStream copy = original;
  // A push to the copy must not show in the original, even if the two share storage.
  copy.push(Ident("c", Span{99}));
  EXPECT_EQ(dump(original, true), "a@1 b@2");
  EXPECT_EQ(dump(copy, true), "a@1 b@2 c@99");

  Group g(Delimiter::Parenthesis, src("x"));
  TokenStream contents = g.stream();
  contents.push(Ident("y", Span{98}));
  // The span is 3 because the same `Source` already gave out 1 and 2 for `a b`.
  EXPECT_EQ(dump(g.stream(), true), "x@3");
}

// Each shape is deep enough that destroying, copying or printing it recursively would exhaust
// the native stack.
TEST(TokenStream, DeepNestingIsDestroyedCopiedAndPrintedWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  for (Delimiter d : {Delimiter::Parenthesis, Delimiter::None}) {
    SCOPED_TRACE(static_cast<int>(d));
    { TokenStream deep = nest(kDepth, d, TokenStream(Ident("x", Span{1}))); }
    {
      // Emptying `deep` and then `copy` leaves `second` as the last holder, so the nesting is
      // released only when this scope ends, after two earlier holders have gone.
      TokenStream deep = nest(kDepth, d, TokenStream(Ident("x", Span{1})));
      TokenStream copy = deep;
      deep = TokenStream();
      TokenStream second = copy;
      copy = TokenStream();
    }
    {
      // A lone tree that is the last owner of the nesting.
      TokenTree tree = nest(kDepth, d, TokenStream()).trees().at(0);
    }
    {
      std::vector<TokenTree> trees(nest(kDepth, d, TokenStream()).trees());
      trees.clear();
    }
    { TokenStream::Iter it = nest(kDepth, d, TokenStream(Ident("x", Span{1}))).into_iter(); }
  }
  TokenStream deep = nest(kDepth, Delimiter::Parenthesis, TokenStream(Ident("x", Span{1})));
  // Printing has to cope with the depth as well: 100000 opening parentheses, the `x` and 100000
  // closing ones make 200001 characters.
  EXPECT_EQ(std::string(dump(deep)), std::string(kDepth, '(') + "x" + std::string(kDepth, ')'));

  // Deep nesting inside a wide stream, and a wide stream inside deep nesting.
  TokenStream wide;
  // A thousand sibling groups, each 100 levels deep, are then moved to the bottom of 100000
  // braces, so teardown has to handle width and depth together.
  for (int k = 0; k < 1000; ++k)
    wide.push(Group(Delimiter::Bracket, nest(100, Delimiter::None, {})));
  TokenStream both = nest(kDepth, Delimiter::Brace, std::move(wide));
}

// Every level holds its inner stream twice (as a stream that repeats a captured fragment would),
// so no level is owned alone until its sibling is gone.
TEST(TokenStream, DeepNestingSharedAtEveryLevelIsDestroyedWithoutRecursion) {
  constexpr size_t kDepth = 100000;
  TokenStream s(Ident("x", Span{1}));
  // Each round doubles the number of times `x` occurs when the stream is written out, so after k
  // rounds there are 2^k of them. Anything that visits every occurrence, such as `dump`, would not
  // finish, which is why only the top-level count is checked below.
  for (size_t k = 0; k < kDepth; ++k) {
    Group g(Delimiter::None, std::move(s));
    TokenStream level(g);
    level.push(g);
    s = std::move(level);
  }
  EXPECT_EQ(s.trees().size(), 2u);
  TokenStream copy = s;
  s = TokenStream();
  EXPECT_EQ(copy.trees().size(), 2u);
}

TEST(HostStreams, GroupContentsStayInTheHostUntilIterated) {
  Source src;
  FakeHost host;
  HostRef ref = host.add(src.lex("a (b) c", 1));
  Group g = Group::from_host(Delimiter::Brace, Span{50}, ref);
  EXPECT_EQ(g.span(), Span{50});
  EXPECT_EQ(g.delimiter(), Delimiter::Brace);

  TokenStream contents = g.stream();
  // Taking the group's stream gives a single piece that refers to the host; no trees have been
  // fetched yet.
  EXPECT_EQ(host.resolve_calls, 0);
  // Fatal on failure, because the next line indexes the first piece.
  ASSERT_EQ(contents.pieces().size(), 1u);
  EXPECT_NE(contents.pieces()[0].host_ref(), nullptr);
  // Emptiness is answered without resolving the stream, as the unchanged count on the next line
  // shows.
  EXPECT_FALSE(contents.is_empty());
  EXPECT_EQ(host.resolve_calls, 0);

  TokenStream::Iter it = std::move(contents).into_iter();
  EXPECT_EQ(host.resolve_calls, 0);
  std::string seen;
  while (Optional<TokenTree> t = it.next()) seen += std::string(dump(TokenStream(*t), true) + " ");
  EXPECT_EQ(seen, "a@1 (b@3)@2 c@4 ");
  // One resolve serves the whole iteration. The nested `(b)` was lexed with its contents in place,
  // so walking into it needs no second call.
  EXPECT_EQ(host.resolve_calls, 1);
  EXPECT_EQ(dump(TokenStream(g), true), "{a@1 (b@3)@2 c@4}@50");
}

TEST(HostStreams, MixedStreamsKeepOrderAndStayLazyWhenExtended) {
  Source src;
  FakeHost host;
  HostRef middle = host.add(src.lex("b c", 2));
  HostRef empty = host.add(TokenStream());

  TokenStream s = src.lex("a", 1);
  s.extend(TokenStream::from_host(middle));
  s.extend(src.lex("d", 4));
  s.extend(TokenStream::from_host(empty));
  EXPECT_EQ(host.resolve_calls, 0);
  // The pieces are `a`, the host's `b c`, `d` and the empty host stream. That last one still takes
  // up a piece, because finding out that it has no trees is left to the host.
  EXPECT_EQ(s.pieces().size(), 4u);

  // `last` has to step back over the trailing empty host stream to reach `d`.
  EXPECT_EQ(dump(TokenStream(*s.last()), true), "d@4");
  EXPECT_EQ(dump(s, true), "a@1 b@2 c@3 d@4");
  std::vector<TokenTree> trees(s.trees());
  // Also four, but a different four: the host piece opens into `b` and `c`, and the empty one adds
  // nothing.
  EXPECT_EQ(trees.size(), 4u);
  std::string seen;
  // Iterates over a temporary copy, so `s` itself is not consumed.
  TokenStream::Iter it = TokenStream(s).into_iter();
  while (Optional<TokenTree> t = it.next()) seen += std::string(dump(TokenStream(*t), true) + " ");
  EXPECT_EQ(seen, "a@1 b@2 c@3 d@4 ");

  EXPECT_TRUE(TokenStream::from_host(empty).is_empty());
  // A null reference differs from an empty host stream: it adds no piece at all.
  EXPECT_TRUE(TokenStream::from_host(HostRef{}).is_empty());
  EXPECT_TRUE(TokenStream::from_host(HostRef{}).pieces().empty());
  TokenStream only_empty = TokenStream::from_host(empty);
  EXPECT_FALSE(only_empty.last().has_value());
  TokenStream ends_empty = TokenStream::from_host(middle);
  ends_empty.extend(TokenStream::from_host(empty));
  // Here the last tree lies inside a host stream, so `middle` has to be resolved to find `c`.
  EXPECT_EQ(dump(TokenStream(*ends_empty.last()), true), "c@3");

  // A host stream appended in place is what extending with a stream of it gives.
  TokenStream direct = src.lex("a", 11);
  direct.reserve(4);
  direct.extend_host(middle);
  direct.extend(src.lex("d", 14));
  direct.extend_host(empty);
  direct.extend_host(HostRef{});
  // Five additions give four pieces, since the null reference is dropped while the empty host
  // stream is kept.
  EXPECT_EQ(direct.pieces().size(), 4u);
  EXPECT_EQ(dump(direct, true), "a@11 b@2 c@3 d@14");
}

TEST(HostStreams, TokensCarryTheirHostReferenceWhenCopied) {
  FakeHost host;
  Ident id("x", Span{1});
  // The reference is set on the identifier before it is wrapped, so it has to survive both the
  // conversion to a `TokenTree` and the copy of that tree.
  id.host = HostRef{&host, 5};
  TokenTree t(id);
  TokenTree copy = t;
  EXPECT_EQ(copy.host().host, &host);
  EXPECT_EQ(copy.host().handle, 5u);
  // A token made without a host has a reference that tests false.
  EXPECT_FALSE(TokenTree(Ident("y", Span{})).host());
}

}  // namespace
}  // namespace tolvane
