/*
 * Pins the exact text that render gives for hand-built diagnostics. A table pairs each one with
 * its whole output, so gutter padding and the closing empty line count as much as the carets. No
 * source file is read; the quoted lines come from the source field.
 */
#include "tools/diagnostic.h"

#include <gtest/gtest.h>

namespace tolvane::diagnostic {
namespace {

TEST(Diagnostic, RendersAsRustcDoes) {
  struct Case {
    // Filled by position, so the values follow the order in which Diagnostic declares its fields,
    // with source and notes last.
    Diagnostic d;
    // In the tab case the tab fills display columns 0 to 3 and the two-byte character sits at 4,
    // so character columns 3 and 6 start at 5 and 8, which gives three carets.
    const char* expected;
  } cases[] = {
      {{Level::Warning, "w", "src/lib.rs", 4, 1, 4, 24, {"#[tolvane::since(1.34)]"}, {}},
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
        {"\t\xC3\xA9"
         "abc"},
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
      {{Level::Error, "empty range", "a.rs", 1, 5, 1, 5, {"abc"}, {}},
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
        {"#[tolvane::any(", "    nightly,", ")]"},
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
        {"let x = foo(", "    a,", ");"},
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

}  // namespace
}  // namespace tolvane::diagnostic
