/*
 * Checks the lexer and the source map, for the larger part by turning each result into a string
 * and comparing it with the one in a table. Text goes in by two routes: through a SourceMap, which
 * normalises it and keeps the places of spans, or straight into `lex` with a SpanMaker, here one
 * that counts ids so that they can be read in a dump. The direct route also covers invisible
 * groups, `$crate` and total mode, where no input may fail. The corpus test at the end lexes Rust
 * sources found on the machine and is skipped when there are none.
 */
#include "source/lexer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/base_ostream.h"

namespace tolvane::lexer {
namespace {

using E = Edition;

// An error comes back as text too, so a case that should lex but doesn't shows its message in the
// comparison, and `value()` is read only on success.
std::string lex_dump(std::string_view text, Edition edition = E::E2021) {
  SourceMap map;
  uint32_t file = map.add_file("test.rs", text);
  Result<TokenStream> r = lex(map, file, edition);
  if (!r.ok()) return "error: " + std::string(r.error().msg);
  return std::string(dump(r.value()));
}

// Counts span ids up from 1 and keeps the bytes each one covers.
class CountedSpans final : public SpanMaker {
 public:
  Span make(uint32_t begin, uint32_t end) override {
    ranges.emplace_back(begin, end);
    // The id is the size after the push, so the bytes of id n are in `ranges[n - 1]`: the first
    // call returns 1 and fills slot 0. `text_dump` relies on this to get from an id back to its
    // bytes.
    return Span{uint32_t(ranges.size())};
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// `text` lexed without a source map: the dump with spans, or the error and the text it covers.
std::string text_dump(std::string_view text, const Options& options, bool spans = true) {
  CountedSpans counted;
  Result<TokenStream> r = lex(text, options, counted);
  if (r.ok()) return std::string(dump(r.value(), spans));
  // Undoes the offset of one that `make` adds. `at` throws if the error carries an id this counter
  // never gave out, such as 0, instead of reading outside the vector. For `x "abc` the range holds
  // the opening quote alone, so the result ends in ` @ "`.
  auto [begin, end] = counted.ranges.at(r.error().begin.id - 1);
  return "error: " + std::string(r.error().msg) + " @ " +
         std::string(text.substr(begin, end - begin));
}

Options with(Edition edition) {
  Options options;
  options.edition = edition;
  return options;
}

// Joint puncts show glued to what follows (`::`, `+=`), so the table shows spacing too.
TEST(Lexer, SplitsAsProcMacroDoes) {
  // A number takes at most one dot, and not before a second dot or a name: `1.31.0` splits as
  // `1.31 . 0`, `1..2` as `1 .. 2` and `1.e3` as `1 . e3`, while the `1.` before a space keeps its
  // dot. A comment or line break between two puncts keeps them from being joint, so `+//c` and a
  // `+` on the next line show as `+ +`, not `++`.
  struct Case {
    const char* input;
    const char* expected;
    // The edition decides what counts as a prefix: `'r#a` is one raw lifetime under 2021 but `'r #
    // a` under 2018, where `c"x"` and `k#z` also fall apart into separate tokens.
    Edition edition = E::E2021;
  } cases[] = {
      {"1.31.0", "1.31 . 0"},
      {"1.31 . 0", "1.31 . 0"},
      {"2025-01-01", "2025 - 01 - 01"},
      {"since(1.34)", "since (1.34)"},
      {"1. 1..2 1..=3 x.0.1 12.foo()", "1. 1 .. 2 1 ..= 3 x . 0.1 12 . foo ()"},
      {"1e3 1.5e-3f32 2E+7 0x1f 0xAe 0o17 0b1.5 1.e3 1_000u8 0u8 1f32",
       "1e3 1.5e-3f32 2E+7 0x1f 0xAe 0o17 0b1.5 1 . e3 1_000u8 0u8 1f32"},
      {"0x 0b_ 1em", "0x 0b_ 1em"},
      {"a::b ::c", "a :: b :: c"},
      {"&'a T &&x &'static str", "& 'a T && x & 'static str"},
      {"'b' b'c' '\\'' '\\u{1F600}' '\\\\' 'x'suf", "'b' b'c' '\\'' '\\u{1F600}' '\\\\' 'x'suf"},
      {"'ab' 'é' 'é x", "'ab' 'é' 'é x"},
      {"+= -1 <-> => ... ?; $x ~!", "+= - 1 <-> => ... ?; $ x ~!"},
      {"#[a] #![b] # [c]", "# [a] #! [b] # [c]"},
      {"x+(y) z-[w] q*{v}", "x + (y) z - [w] q * {v}"},
      {"a+\n+b", "a + + b"},
      {"+//c\n+/*c*/+ +///d\n", "+ + + + # [doc = \"d\"]"},
      {"r#x r#match r#\"b\"#y r##\"a\"#b\"## r\"a\"",
       "r#x r#match r#\"b\"#y r##\"a\"#b\"## r\"a\""},
      {"br\"c\" br#\"c\"# b\"d\" b\"\\\"\" c\"e\" cr#\"f\"#",
       "br\"c\" br#\"c\"# b\"d\" b\"\\\"\" c\"e\" cr#\"f\"#"},
      {"\"a\\\"b\\\\\" \"s\"suf \"multi\nline\"", "\"a\\\"b\\\\\" \"s\"suf \"multi\nline\""},
      {"/// it's \"doc\" \\ with\ttab", "# [doc = \" it\\'s \\\"doc\\\" \\\\ with\\ttab\"]"},
      {"//! inner\nfn", "# ! [doc = \" inner\"] fn"},
      {"/** block */ /*! inner block */", "# [doc = \" block \"] # ! [doc = \" inner block \"]"},
      {"/** a /* b */ c */", "# [doc = \" a /* b */ c \"]"},
      {"///", "# [doc = \"\"]"},
      {"/// é\x01\xCC\x81", "# [doc = \" é\\u{1}\\u{301}\"]"},
      {"/**/ /***/ /*** x */ //// y\n// z\nw", "w"},
      {"/* a /* nested */ still a comment */ x", "x"},
      {"a /* /* */ */ b /*/ */ c", "a b c"},
      {"é ñx _ _a a_1", "é ñx _ _a a_1"},
      {"#!/usr/bin/env run\nfn", "fn"},
      {"#![allow(x)]", "#! [allow (x)]"},
      {"#! // c\n /* d */ [x]", "#! [x]"},
      {"#! ///d\n[x]", "[x]"},
      {"\xEF\xBB\xBF"
       "a\r\nb",
       "a b"},
      {"f(a, [b], {c})", "f (a , [b] , {c})"},
      {"'r#a", "'r#a"},
      {"'r#a", "'r # a", E::E2018},
      {"c\"x\" k#z", "c \"x\" k # z", E::E2018},
      {"## #\"x\"#", "## # \"x\" #", E::E2021},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lex_dump(c.input, c.edition), c.expected) << c.input;
    // Text lexed without a source map reads the same, where the file's normalisation left it
    // as it was.
    SourceMap map;
    // The input with a byte order mark is one that stops here: the map's copy no longer has those
    // bytes, so the raw input is a different text and needn't give the same tokens.
    if (map.file(map.add_file("test.rs", c.input)).text != c.input) continue;
    EXPECT_EQ(text_dump(c.input, with(c.edition), false), c.expected) << c.input;
  }
}

// The error's message, and the text its span covers.
TEST(Lexer, RejectsWhatRustcRejects) {
  // An unterminated string is blamed on its opening, not on the end of the text: `b"abc` covers
  // `b"`, and a raw string only its first letter. A mismatched closer is blamed itself, while a
  // missing one points at the opener, so `x (a [b]` covers `(` because `[b]` is complete. For bad
  // UTF-8 the span is the first byte of the bad sequence, `\xED` in the last case.
  struct Case {
    const char* input;
    const char* message;
    const char* covers;
    Edition edition = E::E2021;
  } cases[] = {
      {"x \"abc", "unterminated double quote string", "\""},
      {"b\"abc", "unterminated double quote byte string", "b\""},
      {"c\"abc", "unterminated double quote c string", "c\""},
      {"/* x /* y */", "unterminated block comment", "/*"},
      {"/** x", "unterminated block doc-comment", "/*"},
      {"'/", "unterminated character literal", "'"},
      {"'\\n", "unterminated character literal", "'"},
      {"b'x", "unterminated byte constant", "b'"},
      {"r#\"abc\"", "unterminated raw string", "r"},
      {"br##\"abc\"#", "unterminated raw string", "b"},
      {"r##x", "found invalid character; only `#` is allowed in raw string delimitation: x", "x"},
      {"a ) b", "unexpected closing delimiter: `)`", ")"},
      {"( ]", "mismatched closing delimiter: `]`", "]"},
      {"f(a, {b)", "mismatched closing delimiter: `)`", ")"},
      {"x (a [b]", "this file contains an unclosed delimiter", "("},
      {"a ` b", "unknown start of token: `", "`"},
      {"a \\ b", "unknown start of token: \\", "\\"},
      {"a \x01", "unknown start of token: \\u{1}", "\x01"},
      {"'1a", "lifetimes cannot start with a number", "'1a"},
      {"f\"x\"", "prefix `f` is unknown", "f"},
      {"k#z", "prefix `k` is unknown", "k"},
      {"ab'c'", "prefix `ab` is unknown", "ab"},
      {"a ## b", "reserved multi-hash token is forbidden", "##", E::E2024},
      {"#\"x\"#", "invalid string literal", "#\"", E::E2024},
      {"ok \xFF", "stream did not contain valid UTF-8", "\xFF"},
      {"\xED\xA0\x80", "stream did not contain valid UTF-8", "\xED"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    uint32_t file = map.add_file("test.rs", c.input);
    Result<TokenStream> r = lex(map, file, c.edition);
    // Has to stop the test on success, because the checks below read `r.error()`. The message
    // after `<<` is evaluated only when the assertion fails, so `r.value()` isn't touched when
    // there is an error.
    ASSERT_FALSE(r.ok()) << c.input << " lexed as " << dump(r.value());
    EXPECT_EQ(r.error().msg, c.message) << c.input;
    // Both ends hold the same span, so the single lookup below gives everything the error covers.
    EXPECT_EQ(r.error().begin, r.error().end) << c.input;
    const Location* loc = map.find(r.error().begin);
    ASSERT_NE(loc, nullptr) << c.input;
    EXPECT_EQ(map.text(*loc), c.covers) << c.input;
    EXPECT_EQ(text_dump(c.input, with(c.edition)),
              "error: " + std::string(c.message) + " @ " + c.covers)
        << c.input;
  }
}

// Test text: invisible groups and `$crate` where asked for, and a span for every tree, made in
// the order the trees are written.
TEST(LexerText, ReadsTheMarksOfDumps) {
  // Ids show the order in which spans are made: a group gets its id before its contents, so `«pub»
  // fn` gives 1 to the group, 2 to `pub` and 3 to `fn`. A lifetime uses two ids. An outer doc
  // comment uses five, for `#`, the brackets, `doc`, `=` and the string, and an inner one a sixth
  // for `!`.
  struct Case {
    const char* input;
    const char* expected;
    // With this off, `«a»` is a single token with a single id; as a group it would use two, one
    // for itself and one for `a`.
    bool invisible_groups = true;
    // When set, `$crate` is one token with one id, but only as a whole word: `$crates` still
    // splits into `$` and `crates`.
    bool dollar_crate = false;
  } cases[] = {
      {"«pub» fn", "«pub@2»@1 fn@3"},
      {"a«b»c ««x»»", "a@1 «b@3»@2 c@4 ««x@7»@6»@5"},
      {"«a»", "«a»@1", false},
      {"a (b 'c) [d]", "a@1 (b@3 '@4c@5)@2 [d@7]@6"},
      {"/// d\n//! e", "#@1 [doc@3 =@4 \" d\"@5]@2 #@6 !@7 [doc@9 =@10 \" e\"@11]@8"},
      {"$crate::x +$crate $crates", "$crate@1 :@2:@3 x@4 +@5 $crate@6 $@7 crates@8", true, true},
      {"$crate", "$@1 crate@2"},
  };
  for (const Case& c : cases) {
    Options options;
    options.invisible_groups = c.invisible_groups;
    options.dollar_crate = c.dollar_crate;
    EXPECT_EQ(text_dump(c.input, options), c.expected) << c.input;
  }
}

// A group's span covers the whole group, a lifetime's quote and name have one each, and every
// tree of a doc comment covers the comment.
TEST(LexerText, SpansCoverTheirTrees) {
  CountedSpans counted;
  Options options;
  options.invisible_groups = true;
  std::string_view text = "f(«'a») /// d";
  ASSERT_TRUE(lex(text, options, counted).ok());
  std::string covered;
  for (auto [begin, end] : counted.ranges)
    covered += "`" + std::string(text.substr(begin, end - begin)) + "` ";
  // Ten ranges in id order: `f`, the parentheses, the invisible group, the two parts of the
  // lifetime, then five times the comment, once for each tree it turns into.
  EXPECT_EQ(covered, "`f` `(«'a»)` `«'a»` `'` `a` `/// d` `/// d` `/// d` `/// d` `/// d` ");
}

// The edition is left at its default here, so a caller that needs a certain one sets it on the
// result.
Options total() {
  Options options;
  options.invisible_groups = true;
  options.dollar_crate = true;
  options.total = true;
  return options;
}

// Fuzz text: what a file may not hold still lexes, to the tokens it is made of.
TEST(LexerText, TotalModeLexesAnyBytes) {
  // Delimiters always balance in the output. In `a ) b ( ] «x) y` the first `)` has nothing to
  // close and is dropped, `]` closes the `(` and the next `)` closes the `«`, which gives `a b ()
  // «x» y`. Groups still open at the end are closed there. An unterminated string keeps the rest
  // of the text as one token, while an unterminated comment, doc comments included, leaves none.
  struct Case {
    const char* input;
    const char* expected;
    Edition edition = E::E2021;
  } cases[] = {
      {"x \"abc", "x \"abc"},
      {"b\"abc", "b\"abc"},
      {"r#\"abc\" z", "r#\"abc\" z"},
      {"a /* x /* y */", "a"},
      {"a /** x", "a"},
      {"'/ '\\n", "'/ '\\ n"},
      {"b'x", "b 'x"},
      {"b'/", "b '/"},
      {"'1a '", "' 1a '"},
      {"r##x br#1", "r ## x br # 1"},
      {"a ) b ( ] «x) y", "a b () «x» y"},
      {"x (a [b «c", "x (a [b «c»])"},
      {"a ` b \\ c \x01 `\\", "a ` b \\ c \x01 `\\"},
      {"f\"x\" k#z ab'c'", "f \"x\" k # z ab 'c'"},
      {"ok \xFF a\xC3"
       "b \xED\xA0\x80",
       "ok \xFF a\xC3"
       "b \xED\xA0\x80"},
      {"/// \xFF\xC3\xA9", "# [doc = \" \xFF\xC3\xA9\"]"},
      {"## #\"x\"#", "## # \"x\" #", E::E2024},
      {"$crate::f 1.31.0", "$crate :: f 1.31 . 0"},
  };
  for (const Case& c : cases) {
    Options options = total();
    options.edition = c.edition;
    EXPECT_EQ(text_dump(c.input, options, false), c.expected) << c.input;
  }
}

// Any two bytes lex to some stream, and so does any byte after each start of a token, followed
// by a byte that ends or continues one; no read goes past the text (the sanitizer build would
// report it).
TEST(LexerText, TotalModeNeverFails) {
  auto lexes = [](const std::string& text) {
    CountedSpans counted;
    return lex(text, total(), counted).ok();
  };
  // The counters are `int` because a `char` couldn't reach 256 to end the loop. The braces build a
  // string of exactly two bytes, so a zero byte is part of the text and doesn't end it.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) ASSERT_TRUE(lexes({char(a), char(b)})) << a << ' ' << b;
  }
  const char* const starts[] = {"'", "\"", "r#", "br#", "b'", "/*", "«", "$", "(", "1.", "'1"};
  // Among these are the bytes of `«` (C2 AB) and `»` (C2 BB), so with the free byte at C2 the pair
  // forms a whole mark, and with other values it leaves a broken UTF-8 sequence.
  const char followers[] = "'\"#\\/*\n)a1\x80\xC2\xAB\xBB\xFF";
  for (const char* start : starts) {
    for (int a = 0; a < 256; ++a) {
      // `sizeof` counts the terminating zero of the literal, and the minus one leaves it out, for
      // 15 followers.
      for (char b : std::string_view(followers, sizeof followers - 1)) {
        std::string text = std::string(start) + char(a) + b;
        ASSERT_TRUE(lexes(text)) << text;
      }
    }
  }
}

// Writes a group before its contents, in the order of the text. `out` is shared by the whole
// recursion, so a separator goes before each entry except the very first. The location is used
// without a check: the stream must have been lexed through this same `map`.
void dump_locations(const SourceMap& map, const TokenStream& stream, std::string& out) {
  for (const TokenTree& t : stream.trees()) {
    const Location* loc = map.find(t.span());
    std::ostringstream s;
    if (!out.empty()) s << ' ';
    s << '`' << map.text(*loc) << "`@" << loc->line << ':' << loc->column << '-' << loc->end_line
      << ':' << loc->end_column;
    out += s.str();
    if (t.kind() == TokenTree::Kind::Group) dump_locations(map, t.group()->stream(), out);
  }
}

// Lines and columns are 1-based and count characters; the end is the place after the last one.
TEST(Lexer, PlacesEverySpan) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"fn f() {}", "`fn`@1:1-1:3 `f`@1:4-1:5 `()`@1:5-1:7 `{}`@1:8-1:10"},
      {"é ü\n  'a: x", "`é`@1:1-1:2 `ü`@1:3-1:4 `'a`@2:3-2:5 `'a`@2:3-2:5 `:`@2:5-2:6 `x`@2:7-2:8"},
      {"\"a\nbc\" z", "`\"a\nbc\"`@1:1-2:4 `z`@2:5-2:6"},
      {"/// d\nx",
       "`/// d`@1:1-1:6 `/// d`@1:1-1:6 `/// d`@1:1-1:6 `/// d`@1:1-1:6 "
       "`/// d`@1:1-1:6 `x`@2:1-2:2"},
      {"a\r\nb", "`a`@1:1-1:2 `b`@2:1-2:2"},
      {"(\n  1.31.0\n)", "`(\n  1.31.0\n)`@1:1-3:2 `1.31`@2:3-2:7 `.`@2:7-2:8 `0`@2:8-2:9"},
  };
  for (const Case& c : cases) {
    SourceMap map;
    uint32_t file = map.add_file("test.rs", c.input);
    Result<TokenStream> r = lex(map, file);
    ASSERT_TRUE(r.ok()) << c.input << ": " << r.error().msg;
    std::string out;
    dump_locations(map, r.value(), out);
    EXPECT_EQ(out, c.expected) << c.input;
  }
}

TEST(SourceMap, KeepsFilesApart) {
  SourceMap map;
  uint32_t a = map.add_file("a.rs", "one\ntwo");
  uint32_t b = map.add_file("b.rs",
                            "\xEF\xBB\xBF"
                            "three\r\n");
  // Offsets count in the normalised text: 0 to 5 is `three` because the three bytes of the mark
  // are gone.
  Span s = map.make_span(b, 0, 5);
  const Location* loc = map.find(s);
  ASSERT_NE(loc, nullptr);
  EXPECT_EQ(loc->file, b);
  EXPECT_EQ(map.text(*loc), "three");
  EXPECT_EQ(map.line_text(a, 2), "two");
  EXPECT_EQ(map.line_text(b, 1), "three");
  EXPECT_EQ(map.file(a).name, "a.rs");
  EXPECT_EQ(map.find(Span::call_site()), nullptr);
  // No span with this id was made, so the lookup has to give null, as it does for the call site.
  EXPECT_EQ(map.find(Span{99}), nullptr);
}

// Columns count characters whatever order the spans are made in, on lines long and short.
TEST(SourceMap, CountsColumnsInAnyOrder) {
  std::string text = "ab\n";
  for (int i = 0; i < 300; ++i) text += "x\xC3\xA9 ";
  text += "\nend";
  SourceMap map;
  uint32_t f = map.add_file("a.rs", text);
  // Byte offsets and the line and column each one is at.
  struct At {
    uint32_t offset;
    uint32_t line;
    uint32_t column;
  } places[] = {{1200, 2, 899}, {1, 1, 2},    {3, 2, 1},     {1199, 2, 898}, {7, 2, 4},
                {603, 2, 451},  {1204, 3, 1}, {600, 2, 449}, {1202, 2, 900}, {1203, 2, 901}};
  for (const At& p : places) {
    // An empty span is enough, as only the start is compared.
    const Location* loc = map.find(map.make_span(f, p.offset, p.offset));
    ASSERT_NE(loc, nullptr);
    EXPECT_EQ(loc->line, p.line) << p.offset;
    EXPECT_EQ(loc->column, p.column) << p.offset;
  }
}

// Real Rust: the toolchain's own library sources. The rust-src component has them as files; the
// documentation has them as rustdoc's source pages, from which the text is recovered.
std::string command_output(const std::string& command) {
  // Returns what the command printed, without the line ends at its tail, so that it can serve as a
  // path. The exit status isn't looked at: a command that can't be run or prints nothing gives an
  // empty string, which the caller takes as no sysroot.
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Binary mode keeps line ends as they are on disk, so the lexer sees the real bytes. A file that
// can't be opened reads as empty.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The Rust text of a rustdoc source page: the code block without its line-number anchors and
// highlighting tags, entities decoded.
std::string source_of_rustdoc_page(const std::string& page) {
  const std::string open = "<pre class=\"rust\"><code>";
  size_t begin = page.find(open);
  // Without a code block the result is empty text, which lexes to an empty stream; the count of
  // files with tokens in the corpus test is there to notice this.
  if (begin == std::string::npos) return {};
  begin += open.size();
  size_t end = page.find("</code></pre>", begin);
  std::string_view html(page.data() + begin, end - begin);
  std::string out;
  size_t i = 0;
  while (i < html.size()) {
    if (html[i] == '<') {
      size_t close = html.find('>', i);
      std::string_view tag = html.substr(i, close - i);
      i = close + 1;
      // Dropping the tag alone would leave the line number in the code, so for these anchors the
      // text up to and including the four characters of `</a>` goes too.
      if (tag.find("data-nosnippet") != std::string_view::npos) i = html.find("</a>", i) + 4;
    } else if (html[i] == '&') {
      size_t semi = html.find(';', i);
      // The name between `&` and `;`, so `&lt;` gives `lt`. Each entity is decoded once and its
      // result isn't scanned again: `&amp;lt;` becomes the text `&lt;`, not `<`. An unknown entity
      // is copied as it stands.
      std::string_view entity = html.substr(i + 1, semi - i - 1);
      if (entity == "lt")
        out += '<';
      else if (entity == "gt")
        out += '>';
      else if (entity == "amp")
        out += '&';
      else if (entity == "quot")
        out += '"';
      else if (entity == "#39" || entity == "#x27")
        out += '\'';
      else
        out.append(html.substr(i, semi + 1 - i));
      i = semi + 1;
    } else {
      out += html[i++];
    }
  }
  return out;
}

TEST(LexerCorpus, LexesTheToolchainLibrary) {
  const char* rustc = std::getenv("RUSTC");
  std::string sysroot =
      command_output(std::string(rustc ? rustc : "rustc") + " --print sysroot 2>/dev/null");
  namespace fs = std::filesystem;
  struct Source {
    fs::path root;
    std::string extension;
    bool rustdoc;
  };
  // Tried in this order; the first root with at least one matching file is the only one lexed.
  std::vector<Source> candidates;
  if (!sysroot.empty()) {
    candidates.push_back({fs::path(sysroot) / "lib/rustlib/src/rust/library", ".rs", false});
    candidates.push_back({fs::path(sysroot) / "share/doc/rust/html/src", ".html", true});
  }
  if (const char* home = std::getenv("HOME")) {
    candidates.push_back({fs::path(home) / ".cargo/registry/src", ".rs", false});
  }
  for (const Source& source : candidates) {
    std::error_code ec;
    if (!fs::is_directory(source.root, ec)) continue;
    size_t files = 0;
    size_t tokens_files = 0;
    for (auto it = fs::recursive_directory_iterator(source.root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file() || it->path().extension() != source.extension) continue;
      std::string text = read_file(it->path());
      if (source.rustdoc) {
        // A source page is named like `mod.rs.html`, whose stem `mod.rs` still ends in `.rs`.
        // Pages such as `index.html` hold no source and are passed over.
        if (it->path().stem().extension() != ".rs") continue;
        text = source_of_rustdoc_page(text);
      }
      ++files;
      SourceMap map;
      uint32_t file = map.add_file(it->path().string(), text);
      Result<TokenStream> r = lex(map, file);
      // A failure is recorded without stopping, so one run lists every source that doesn't lex,
      // with its place.
      if (!r.ok()) {
        const Location* loc = map.find(r.error().begin);
        ADD_FAILURE() << it->path() << ':' << loc->line << ':' << loc->column << ": "
                      << r.error().msg;
      } else if (!r.value().is_empty()) {
        ++tokens_files;
      }
    }
    if (files == 0) continue;
    std::printf("lexed %zu files under %s\n", files, source.root.c_str());
    // Empty text lexes without an error, so a broken extraction would otherwise pass; more than
    // half of the files must give tokens.
    EXPECT_GT(tokens_files, files / 2);
    return;
  }
  // Reached only if no root held a matching file, so a machine without Rust sources skips the test
  // instead of failing it.
  GTEST_SKIP() << "no Rust sources found under the sysroot or ~/.cargo";
}

}  // namespace
}  // namespace tolvane::lexer
