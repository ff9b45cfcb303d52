/*
 * Checks the release calendar in both directions: from a minor version to its days, and from a day
 * back to the versions it carries. Day numbers are turned into dates by `shown` and dates into day
 * numbers by `day`, so the tables hold readable dates and a failure prints them too.
 */
#include "tools/train.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/base_ostream.h"
#include "src/time.h"

namespace tolvane::train {
namespace {

std::string shown(int64_t day) { return std::string(date::to_string(time::date_of_day(day))); }

std::string shown(Days days) { return shown(days.first) + " to " + shown(days.last); }

int64_t day(Date d) { return time::day_of(d); }

// The days of the train, against the days Rust's releases came out on (1.0, on a Friday, one
// day after the train's).
TEST(Train, DatesTheReleases) {
  // Each beta range ends the day before the release, and each nightly range the day before the
  // beta begins. The `nightly_dates` of neighbours overlap instead: 2015-03-26 to 2015-04-09
  // belongs to both 1.0 and 1.1.
  struct Case {
    int64_t minor;
    const char* release;
    const char* beta;
    const char* nightly;
    const char* nightly_dates;
  } cases[] = {
      {0, "2015-05-14", "2015-04-02 to 2015-05-13", "2015-02-19 to 2015-04-01",
       "0000-01-01 to 2015-04-09"},
      {1, "2015-06-25", "2015-05-14 to 2015-06-24", "2015-04-02 to 2015-05-13",
       "2015-03-26 to 2015-05-21"},
      {56, "2021-10-21", "2021-09-09 to 2021-10-20", "2021-07-29 to 2021-09-08",
       "2021-07-22 to 2021-09-16"},
      {60, "2022-04-07", "2022-02-24 to 2022-04-06", "2022-01-13 to 2022-02-23",
       "2022-01-06 to 2022-03-03"},
      {95, "2026-04-16", "2026-03-05 to 2026-04-15", "2026-01-22 to 2026-03-04",
       "2026-01-15 to 2026-03-12"},
      {97, "2026-07-09", "2026-05-28 to 2026-07-08", "2026-04-16 to 2026-05-27",
       "2026-04-09 to 2026-06-04"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(release_day(c.minor)), c.release) << "1." << c.minor;
    EXPECT_EQ(shown(beta_days(c.minor)), c.beta) << "1." << c.minor;
    EXPECT_EQ(shown(nightly_days(c.minor)), c.nightly) << "1." << c.minor;
    EXPECT_EQ(shown(nightly_dates(c.minor)), c.nightly_dates) << "1." << c.minor;
  }
}

// A date's newest release and its nightly's version change on the day of a release.
TEST(Train, ReadsADate) {
  // The rows sit on both sides of a boundary, and the early ones need division that rounds down.
  // 2015-02-18 is 85 days before the train's start: -85 / 42 must give -3, where plain integer
  // division gives -2. The nightly is two minors ahead throughout.
  struct Case {
    Date date;
    int64_t released;
    int64_t nightly;
  } cases[] = {
      {{2015, 2, 18}, -3, -1}, {{2015, 2, 19}, -2, 0},  {{2015, 5, 13}, -1, 1},
      {{2015, 5, 14}, 0, 2},   {{2025, 2, 19}, 84, 86}, {{2025, 2, 20}, 85, 87},
      {{2026, 4, 16}, 95, 97}, {{2026, 5, 27}, 95, 97}, {{2026, 5, 28}, 96, 98},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(released_minor(day(c.date)), c.released) << date::to_string(c.date);
    EXPECT_EQ(nightly_minor(day(c.date)), c.nightly) << date::to_string(c.date);
  }
}

}  // namespace
}  // namespace tolvane::train
