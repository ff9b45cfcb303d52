/*
 * Checks the readers of compiler version text, the equality of channels and the version built into
 * the plug-in. Some parses run at compile time in static assertions; the rest go through tables
 * whose results are compared as strings, with "none" for a rejected text. The tables cover
 * accepted texts, the step from a commit date to a nightly date, and texts that must fail. The
 * last test depends on the version text the build supplies, not on a table.
 */
#include "src/version.h"

#include <gtest/gtest.h>

#include <string>

#include "src/version_text.h"
#include "testing/test_util.h"

namespace tolvane {
namespace {

// The parser is usable at compile time, which is how the build fixes HOST_COMPILER_VERSION.
static_assert(version::parse_rustc_version("rustc 1.95.0 (59807616e 2026-04-14)")->minor == 95);
// The channel carries the day after the commit date, so a commit of 19 May gives the nightly of 20
// May.
static_assert(version::parse_rustc_version("rustc 1.97.0-nightly (e50aa6fba 2026-05-19)")
                  ->channel == Channel::nightly(Date{2026, 5, 20}));
// The leading `rustc ` is required, so the output of another tool gives nothing.
static_assert(!version::parse_rustc_version("cargo 1.95.0").has_value());

// Folds a failed parse into "none", so one string comparison checks both that a text was accepted
// and what it was read as.
std::string shown(const Optional<Version>& v) { return v ? test::to_string(*v) : "none"; }

TEST(RustcVersion, ReadsWhatRealCompilersPrint) {
  struct Case {
    const char* text;
    // Passed as the parser's second argument; when empty, a nightly falls back on its commit date.
    std::optional<Date> nightly_date;
    const char* version;
  };
  // Only the first line counts, without a trailing `\r`, and the number after `-beta.` is read but
  // not kept. A commit date is looked for after the last space inside the first parentheses:
  // `(gentoo)` has no space, so that nightly has no date and becomes dev, and a second pair such
  // as `(built from a source tarball)` is ignored. 65535 is the largest minor or patch accepted.
  const Case cases[] = {
      {"rustc 1.95.0 (59807616e 2026-04-14)", {}, "1.95.0 stable"},
      {"rustc 1.96.0-beta.3 (0c4f2e8a1 2026-05-12)", {}, "1.96.0 beta"},
      {"rustc 1.96.0-beta (0c4f2e8a1 2026-05-12)", {}, "1.96.0 beta"},
      {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", {}, "1.97.0 nightly 2026-05-20"},
      {"rustc 1.97.0-dev", {}, "1.97.0 dev"},
      {"rustc 1.63.0", {}, "1.63.0 stable"},
      {"rustc 1.85.0 (4d91de4e4 2025-02-17) (built from a source tarball)", {}, "1.85.0 stable"},
      {"rustc 1.52.1-nightly (gentoo)", {}, "1.52.1 dev"},
      {"rustc 1.97.0-nightly", {}, "1.97.0 dev"},
      {"rustc 1.97.0-nightly (e50aa6fba)", {}, "1.97.0 dev"},
      {"rustc 1.95.0 (59807616e 2026-04-14)\n"
       "binary: rustc\n"
       "commit-hash: 59807616e1fa2540724bfbac14d7976d7e4a3860\n"
       "commit-date: 2026-04-14\n"
       "host: x86_64-unknown-linux-gnu\n"
       "release: 1.95.0\n"
       "LLVM version: 22.1.2\n",
       {},
       "1.95.0 stable"},
      {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)\nrelease: 1.97.0-nightly\n",
       {},
       "1.97.0 nightly 2026-05-20"},
      {"rustc 1.95.0 (59807616e 2026-04-14)\r\n", {}, "1.95.0 stable"},
      {"rustc 1.95.0\n", {}, "1.95.0 stable"},
      {"rustc 1.65535.65535", {}, "1.65535.65535 stable"},
      // A nightly date known from elsewhere wins over the commit date; other channels ignore it.
      {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)", Date{2026, 5, 22},
       "1.97.0 nightly 2026-05-22"},
      {"rustc 1.52.1-nightly (gentoo)", Date{2021, 3, 1}, "1.52.1 nightly 2021-03-01"},
      {"rustc 1.97.0-nightly", Date{2026, 5, 20}, "1.97.0 nightly 2026-05-20"},
      {"rustc 1.95.0 (59807616e 2026-04-14)", Date{2026, 5, 20}, "1.95.0 stable"},
      {"rustc 1.96.0-beta.3 (0c4f2e8a1 2026-05-12)", Date{2026, 5, 20}, "1.96.0 beta"},
      {"rustc 1.97.0-dev", Date{2026, 5, 20}, "1.97.0 dev"},
  };
  for (const Case& c : cases) {
    // The table's std::optional is converted to the parser's Optional; an empty one acts like
    // leaving the argument out.
    EXPECT_EQ(shown(version::parse_rustc_version(c.text, Optional<Date>(c.nightly_date))),
              c.version)
        << c.text;
  }
}

TEST(RustcVersion, NightlyIsTheDayAfterItsCommit) {
  struct Case {
    const char* commit;
    const char* nightly;
  };
  // Covers the ends of 30-day and 31-day months, the end of a year and the leap year rule. 2024
  // divides by 4 and has a 29 February; 2100 divides by 100 but not by 400 and has none; 2000
  // divides by 400 and has one.
  const Case cases[] = {
      {"2026-05-19", "2026-05-20"}, {"2026-04-30", "2026-05-01"}, {"2026-01-31", "2026-02-01"},
      {"2024-02-28", "2024-02-29"}, {"2024-02-29", "2024-03-01"}, {"2023-02-28", "2023-03-01"},
      {"2000-02-28", "2000-02-29"}, {"2100-02-28", "2100-03-01"}, {"2024-12-31", "2025-01-01"},
      {"2025-06-30", "2025-07-01"}, {"2025-09-30", "2025-10-01"}, {"2025-11-30", "2025-12-01"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("rustc 1.90.0-nightly (abcdef123 ") + c.commit + ")";
    EXPECT_EQ(shown(version::parse_rustc_version(StrView(text))),
              std::string("1.90.0 nightly ") + c.nightly)
        << text;
  }
  // A commit date that is no calendar date leaves the nightly without a date: a dev build.
  for (const char* commit : {"2026-02-30", "2026-13-01", "2026-00-10", "2026-05-00", "26-5-1x"}) {
    // The version is still accepted here, only its channel changes. Month 13 exceeds the reader's
    // limit, while 2026-02-30 and month or day 00 pass the limits and fail as calendar dates. In
    // `26-5-1x` the `x` left over is enough to drop the date.
    std::string text = std::string("rustc 1.90.0-nightly (abcdef123 ") + commit + ")";
    EXPECT_EQ(shown(version::parse_rustc_version(StrView(text))), "1.90.0 dev") << text;
  }
}

TEST(RustcVersion, RejectsOtherTexts) {
  const char* cases[] = {
      "",
      "rustc",
      "rustc ",
      "rustc 1.95",
      "rustc 1.95.",
      "rustc 2.0.0",
      "rustc 1.x.0",
      "rustc 1.95.0.1",
      "rustc 1.95.0-alpha",
      "rustc 1.95.0-beta.x",
      "rustc 1.95.0beta",
      "rustc 1.95.0 (59807616e 2026-04-14",
      "rustc 1.65536.0",
      "rustc 1.95.65536",
      "rustc  1.95.0",
      "Rustc 1.95.0",
      "cargo 1.95.0 (59807616e 2026-04-14)",
      "\nrustc 1.95.0",
      " rustc 1.95.0",
  };
  for (const char* text : cases) {
    EXPECT_EQ(shown(version::parse_rustc_version(text)), "none") << '"' << text << '"';
  }
}

TEST(RustcVersion, IsoDates) {
  EXPECT_EQ(version::parse_iso_date("2026-05-20"), std::optional<Date>(Date{2026, 5, 20}));
  // The whole text must be used up, so a real date followed by a space fails, as does any
  // separator other than `-`.
  for (const char* text : {"", "2026-05-20 ", "2026-5-20x", "2026-02-30", "2026/05/20"}) {
    EXPECT_FALSE(version::parse_iso_date(text).has_value()) << text;
  }
}

TEST(Channel, EqualityComparesNightlyDatesOnly) {
  const Date d1{2025, 1, 1};
  const Date d2{2025, 1, 2};
  EXPECT_EQ(Channel::stable(), Channel::stable());
  EXPECT_EQ(Channel::nightly(d1), Channel::nightly(d1));
  EXPECT_NE(Channel::nightly(d1), Channel::nightly(d2));
  EXPECT_NE(Channel::stable(), Channel::beta());
  EXPECT_NE(Channel::nightly(d1), Channel::dev());
  // A date on a channel other than nightly is ignored: the kinds match, so these are equal
  // although only one side holds d1.
  EXPECT_EQ((Channel{Channel::Kind::Dev, d1}), Channel::dev());
  EXPECT_EQ((Channel{Channel::Kind::Stable, d1}), Channel::stable());
}

// The unit build describes the fixed default compiler, so that results do not depend on the
// machine.
TEST(HostCompilerVersion, IsTheConfiguredDefault) {
  // The constant is parsed at compile time from the text the build writes, so a build configured
  // with another compiler fails here even if the parser is right.
  EXPECT_EQ(test::to_string(HOST_COMPILER_VERSION), "1.85.0 stable");
}

}  // namespace
}  // namespace tolvane
