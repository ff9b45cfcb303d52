/*
 * Runs `run` end to end through string streams and checks the exit code and both outputs. Each
 * case names a compiler version, so the toolchain lookup is skipped and results don't depend on
 * what is installed. The tests cover verdicts, malformed selectors, and unreadable versions or
 * dates in turn.
 */
#include "tools/eval.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/toolchain.h"

namespace tolvane::eval {
namespace {

// The date the tests give as today's: the example in the date messages.
constexpr Date kToday{2024, 9, 5};

// The first lines real compilers print for `rustc --version`.
constexpr const char* kStable = "rustc 1.95.0 (59807616e 2026-04-14)";
// A beta is at least 1.96 and before 1.97, yet neither `stable` nor `stable(1.96)` matches it.
constexpr const char* kBeta = "rustc 1.96.0-beta.3 (5c1a2a3c4 2026-05-02)";
// Commit date 2026-05-19, so without a date of its own this counts as the nightly of 2026-05-20.
constexpr const char* kNightly = "rustc 1.97.0-nightly (e50aa6fba 2026-05-19)";
// Has no commit hash or date. It matches plain `nightly` but no dated one, and `since` holds even
// for 2999-12-31.
constexpr const char* kDev = "rustc 1.97.0-dev";
// A bare release number without the parenthesized part is still readable, and counts as stable.
constexpr const char* kOld = "rustc 1.63.0";

TEST(Eval, DecidesForTheCompilerNamed) {
  struct Case {
    const char* selector;
    const char* version;
    const char* nightly_date;
    // What is printed, without the newline; empty means the selector is rejected, with nothing on
    // `out` and code 2.
    const char* expected;
  } cases[] = {
      {"stable", kStable, "", "true"},
      {"since(1.95)", kStable, "", "true"},
      {"since(1.95.1)", kStable, "", "false"},
      {"stable(1.95.0)", kStable, "", "true"},
      {"stable(1.94)", kStable, "", "false"},
      {"before(2016-01-01)", kStable, "", "true"},
      {"beta", kBeta, "", "true"},
      {"all(since(1.96), before(1.97), not(stable))", kBeta, "", "true"},
      {"stable(1.96)", kBeta, "", "false"},
      // A nightly's date is its commit date plus one day, unless its own date is known.
      {"nightly(2026-05-20)", kNightly, "", "true"},
      {"nightly(2026-05-19)", kNightly, "", "false"},
      {"nightly(2026-05-19)", kNightly, "2026-05-19", "true"},
      {"all(nightly, since(1.97), since(2026-05-20), before(2026-05-21))", kNightly, "", "true"},
      {"nightly", kDev, "", "true"},
      {"nightly(2026-05-20)", kDev, "", "false"},
      {"since(2999-12-31)", kDev, "", "true"},
      {"any(stable, beta)", kDev, "", "false"},
      {"stable(1.63)", kOld, "", "true"},
      {"since(1.64)", kOld, "", "false"},
      {"cfg_like", kOld, "", ""},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    int code = run(Options{c.selector, c.version, c.nightly_date, kToday}, out, err);
    // Tests the first character, so an empty string stays empty instead of becoming a lone
    // newline.
    std::string expected = *c.expected ? std::string(c.expected) + "\n" : "";
    EXPECT_EQ(out.str(), expected) << c.selector << " on " << c.version;
    EXPECT_EQ(code, *c.expected ? 0 : 2) << c.selector << " on " << c.version;
  }
}

// What the plug-in would say, underlined where rustc would underline it.
TEST(Eval, ReportsMalformedSelectorsLikeThePlugIn) {
  struct Case {
    const char* selector;
    // The whole rendering, compared byte for byte, including the blank line at its end. In
    // `any(stable beta)`, `beta` starts at byte 11, hence column 12 and four carets. An
    // unterminated string gets a single caret at its opening quote.
    const char* expected;
  } cases[] = {
      {"since(2.0)",
       "error: expected rustc release number, like 1.31\n"
       " --> <selector>:1:7\n"
       "  |\n"
       "1 | since(2.0)\n"
       "  |       ^^^\n\n"},
      {"any(stable beta)",
       "error: expected `,`\n"
       " --> <selector>:1:12\n"
       "  |\n"
       "1 | any(stable beta)\n"
       "  |            ^^^^\n\n"},
      {"since",
       "error: expected `(` after `since`\n"
       " --> <selector>:1:1\n"
       "  |\n"
       "1 | since\n"
       "  | ^^^^^\n\n"},
      {"nightly(2025-13-01)",
       "error: expected nightly date, like 2024-09-05\n"
       " --> <selector>:1:9\n"
       "  |\n"
       "1 | nightly(2025-13-01)\n"
       "  |         ^^^^^^^^^^\n\n"},
      {"since(\"1.34\")",
       "error: expected rustc release number like 1.85, or nightly date like 2024-09-05\n"
       " --> <selector>:1:7\n"
       "  |\n"
       "1 | since(\"1.34\")\n"
       "  |       ^^^^^^\n\n"},
      {"",
       "error: expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, "
       "`all`\n"
       " --> <selector>:1:1\n"
       "  |\n"
       "1 | \n"
       "  | ^\n\n"},
      {"stable beta",
       "error: unexpected token\n"
       " --> <selector>:1:8\n"
       "  |\n"
       "1 | stable beta\n"
       "  |        ^^^^\n\n"},
      {"all(\n  since(1.31),\n  stable(1.2.3.4),\n)",
       "error: expected rustc release number, like 1.31\n"
       " --> <selector>:3:10\n"
       "  |\n"
       "3 |   stable(1.2.3.4),\n"
       "  |          ^^^^^^^\n\n"},
      {"any(stable, \"x)",
       "error: unterminated double quote string\n"
       " --> <selector>:1:13\n"
       "  |\n"
       "1 | any(stable, \"x)\n"
       "  |             ^\n\n"},
  };
  // The version is a readable one, so code 2 can come only from the selector.
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run(Options{c.selector, kStable, "", kToday}, out, err), 2) << c.selector;
    EXPECT_EQ(out.str(), "") << c.selector;
    EXPECT_EQ(err.str(), c.expected) << c.selector;
  }
}

// The selector is valid here, so the failure must come from the version or the date. The versions
// have a major number of 2, no `rustc` prefix, or no patch number; the dates lack hyphens or name
// a day that doesn't exist.
TEST(Eval, RejectsUnreadableVersions) {
  struct Case {
    const char* version;
    const char* nightly_date;
  } cases[] = {
      {"rustc 2.0.0", ""},    {"1.95.0", ""},           {"rustc 1.95", ""},
      {kNightly, "20260520"}, {kNightly, "2026-02-30"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(run(Options{"stable", c.version, c.nightly_date, kToday}, out, err), 2) << c.version;
    EXPECT_EQ(out.str(), "") << c.version;
    // `rfind` with position 0 can match only at the start, making this a prefix check. The prefix
    // is common to the messages for a bad version and a bad nightly date.
    EXPECT_EQ(err.str().rfind("error: cannot read the ", 0), 0u) << c.version << ": " << err.str();
  }
}

}  // namespace
}  // namespace tolvane::eval
