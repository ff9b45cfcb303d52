/*
 * Pins down the text that render prints, character for character, and how much of long source text
 * add_source keeps. The first test fills in each Diagnostic by hand, source lines included, so it
 * exercises render alone. The other two start with an empty source and set the range first,
 * because add_source takes the line numbers from it, then judge the kept lines through render's
 * output.
 */
#include "tools/diagnostic.h"

#include <gtest/gtest.h>

namespace tolvane::diagnostic {
namespace {

TEST(Diagnostic, RendersAsRustcDoes) {
  // A source entry such as {4, "..."} leaves `from` at 1 and `cut` at false, so the line counts as
  // whole. In the tab case the range is columns 3 to 6, the letters abc: the tab takes four places
  // and the accented letter one, so five spaces precede the carets. The empty range at column 5
  // still gets one caret, beyond the end of its three-character line.
  struct Case {
    Diagnostic d;
    const char* expected;
  } cases[] = {
      {{Level::Warning, "w", "src/lib.rs", 4, 1, 4, 24, {{4, "#[tolvane::since(1.34)]"}}, {}},
       "warning: w\n"
       " --> src/lib.rs:4:1\n"
       "  |\n"
       "4 | #[tolvane::since(1.34)]\n"
       "  | ^^^^^^^^^^^^^^^^^^^^^^^\n\n"},
      // Tabs show as four spaces; columns count characters, not bytes.
      {{Level::Error,
        "e",
        "a.rs",
        120,
        3,
        120,
        6,
        {{120,
          "\t\xC3\xA9"
          "abc"}},
        {"n1", "n2"}},
       "error: e\n"
       "   --> a.rs:120:3\n"
       "    |\n"
       "120 |     \xC3\xA9"
       "abc\n"
       "    |      ^^^\n"
       "    |\n"
       "    = note: n1\n"
       "    = note: n2\n\n"},
      {{Level::Error, "empty range", "a.rs", 1, 5, 1, 5, {{1, "abc"}}, {}},
       "error: empty range\n"
       " --> a.rs:1:5\n"
       "  |\n"
       "1 | abc\n"
       "  |     ^\n\n"},
      {{Level::Warning,
        "from the start of a line",
        "a.rs",
        9,
        1,
        11,
        3,
        {{9, "#[tolvane::any("}, {10, "    nightly,"}, {11, ")]"}},
        {}},
       "warning: from the start of a line\n"
       "  --> a.rs:9:1\n"
       "   |\n"
       " 9 | / #[tolvane::any(\n"
       "10 | |     nightly,\n"
       "11 | | )]\n"
       "   | |__^\n\n"},
      {{Level::Error,
        "from within a line",
        "a.rs",
        3,
        9,
        5,
        2,
        {{3, "let x = foo("}, {4, "    a,"}, {5, ");"}},
        {}},
       "error: from within a line\n"
       " --> a.rs:3:9\n"
       "  |\n"
       "3 |   let x = foo(\n"
       "  |  _________^\n"
       "4 | |     a,\n"
       "5 | | );\n"
       "  | |_^\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(c.d), c.expected) << c.d.message;
  }
}

// A long line is kept and shown as a window around the range, whatever the line's length: the
// same few bytes for a finding at its start, in its middle, at its end, multi-byte characters
// never split.
TEST(Diagnostic, ShowsAWindowOfALongLine) {
  // The # is at byte 1000, column 1001, of 2004 bytes.
  const std::string line = std::string(1000, 'a') + "#[x]" + std::string(1000, 'b');
  // The two-byte letter before the # makes its byte offset and its 1-based column both 302.
  const std::string wide = std::string(300, 'a') + "\xC3\xA9" + "#[x]" + std::string(300, 'b');
  auto a = [](size_t n) { return std::string(n, 'a'); };
  auto b = [](size_t n) { return std::string(n, 'b'); };
  // `from` includes the three dots of a cut start: 3 + 20 characters before the range make 23.
  auto under = [](size_t from, size_t n) {
    return "  | " + std::string(from, ' ') + std::string(n, '^') + "\n";
  };
  // A full window is 140 characters, here 20 + 4 + 116. For the range from byte 990 it starts at
  // 970, which leaves 140 - 20 = 120 carets.
  struct Case {
    std::string text;
    size_t at;
    uint32_t column;
    uint32_t end_column;
    std::string expected;
  } cases[] = {
      {line, 1000, 1001, 1005, "1 | ..." + a(20) + "#[x]" + b(116) + "...\n" + under(23, 4)},
      {line, 0, 1, 3, "1 | " + a(140) + "...\n" + under(0, 2)},
      {line, 2003, 2004, 2005, "1 | ..." + b(21) + "\n" + under(23, 1)},
      // A range longer than the window is underlined to the window's end.
      {line, 990, 991, 2005, "1 | ..." + a(30) + "#[x]" + b(106) + "...\n" + under(23, 120)},
      {wide, 302, 302, 306, "1 | ..." + a(19) + "\xC3\xA9#[x]" + b(116) + "...\n" + under(23, 4)},
  };
  for (const Case& c : cases) {
    Diagnostic d{Level::Warning, "w", "a.rs", 1, c.column, 1, c.end_column, {}, {}};
    add_source(
        d, [&](uint32_t) { return std::string_view(c.text); }, c.at);
    ASSERT_EQ(d.source.size(), 1u);
    // size() counts bytes, so the bound allows two for each character.
    EXPECT_LE(d.source[0].text.size(), 141u * 2);
    std::string shown = render(d);
    shown = shown.substr(shown.find("1 |"));
    // The added newline is the empty line that ends render's output.
    EXPECT_EQ(shown, c.expected + "\n") << c.at;
  }
}

// Of a range over many lines, the first three and the last two are shown.
TEST(Diagnostic, ShowsTheEndsOfALongRange) {
  Diagnostic d{Level::Error, "e", "a.rs", 1, 1, 9, 3, {}, {}};
  // The filler at index 0 lets 1-based line numbers index the array directly.
  const char* lines[] = {
      "", "#[tolvane::any(", "  a,", "  b,", "  c,", "  d,", "  e,", "  f,", "  g,", ")]"};
  add_source(
      d, [&](uint32_t n) { return std::string_view(lines[n]); }, 0);
  EXPECT_EQ(render(d),
            "error: e\n"
            " --> a.rs:1:1\n"
            "  |\n"
            "1 | / #[tolvane::any(\n"
            "2 | |   a,\n"
            "3 | |   b,\n"
            "...\n"
            "8 | |   g,\n"
            "9 | | )]\n"
            "  | |__^\n\n");
}

}  // namespace
}  // namespace tolvane::diagnostic
