/*
 * Checks the conversion between clock seconds, day numbers and dates, and the choice between
 * today's date and the fallback. Most tests pass explicit values, so their results do not depend
 * on when they run. The calendar arithmetic is compared with two independent sources, `gmtime_r`
 * and repeated `date::next_day`. Only the last test uses the real clock and environment, with
 * `PackageName` setting the variable and putting it back.
 */
#include "src/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

// Day 16861 times 86400 seconds, the earliest second that `date_at` accepts.
constexpr int64_t kFirstOfMarch2016 = 1456790400;
constexpr int64_t kDay = 86400;

// Gives a missing date a printable form, so that tables can expect "none" as plain text.
std::string shown(Optional<Date> d) { return d ? std::string(date::to_string(*d)) : "none"; }

TEST(Today, FollowsThePackageNameAndTheClock) {
  struct Case {
    const char* name;
    std::optional<int64_t> seconds;
    std::optional<std::string> package;
    const char* try_today;
    const char* today;
  };
  // 1582977600 is noon on 2020-02-29, day 18321 plus 43200 seconds, so adding `kDay` must cross
  // the leap day into March. The far future row lies beyond year 65535, where `date_at` gives
  // nothing.
  const Case cases[] = {
      {"test package hides the clock", 1582977600, "tolvane-tests", "none", "2025-02-25"},
      {"test package at the epoch of counting", kFirstOfMarch2016, "tolvane-tests", "none",
       "2025-02-25"},
      {"other package", 1582977600, "tolvane", "2020-02-29", "2020-02-29"},
      {"similar package", 1582977600, "tolvane-tests2", "2020-02-29", "2020-02-29"},
      {"case differs", 1582977600, "Tolvane-Tests", "2020-02-29", "2020-02-29"},
      {"empty package name", 1582977600, "", "2020-02-29", "2020-02-29"},
      {"no package", 1582977600, std::nullopt, "2020-02-29", "2020-02-29"},
      {"clock before the epoch", std::nullopt, std::nullopt, "none", "2025-02-25"},
      {"clock at the epoch", 0, std::nullopt, "none", "2025-02-25"},
      {"one second before 2016-03-01", kFirstOfMarch2016 - 1, std::nullopt, "none", "2025-02-25"},
      {"2016-03-01 00:00:00", kFirstOfMarch2016, std::nullopt, "2016-03-01", "2016-03-01"},
      {"2020-02-29 12:00:00", 1582977600, std::nullopt, "2020-02-29", "2020-02-29"},
      {"a day later", 1582977600 + kDay, std::nullopt, "2020-03-01", "2020-03-01"},
      {"2024-12-31 23:59:59", 1735689599, std::nullopt, "2024-12-31", "2024-12-31"},
      {"one second later", 1735689600, std::nullopt, "2025-01-01", "2025-01-01"},
      {"2100-02-28 12:00:00", 4107499200, std::nullopt, "2100-02-28", "2100-02-28"},
      {"a day later, no leap day in 2100", 4107499200 + kDay, std::nullopt, "2100-03-01",
       "2100-03-01"},
      {"far future", int64_t(1) << 60, std::nullopt, "none", "2025-02-25"},
  };
  for (const Case& c : cases) {
    time::Environment env{Optional<int64_t>(c.seconds), Optional<String>(c.package)};
    EXPECT_EQ(shown(time::try_today(env)), c.try_today) << c.name;
    EXPECT_EQ(date::to_string(time::today(env)), c.today) << c.name;
  }
}

// Every day of four centuries after 2016-03-01, each at its first and its last second, against
// the C library's own conversion.
TEST(Today, MatchesTheGregorianCalendarDayByDay) {
  // 400 years of 365 days plus 97 leap days, after which the calendar repeats.
  constexpr int64_t kDays = 146097;
  int mismatches = 0;
  // Stops after a few mismatches, since one arithmetic error could otherwise report a failure for
  // nearly every day.
  for (int64_t n = 0; n < kDays && mismatches < 5; ++n) {
    // The first and last second of a day must give the same date, which catches rounding at either
    // edge.
    for (int64_t s : {kFirstOfMarch2016 + n * kDay, kFirstOfMarch2016 + n * kDay + kDay - 1}) {
      std::time_t t = static_cast<std::time_t>(s);
      std::tm tm{};
      ASSERT_NE(gmtime_r(&t, &tm), nullptr);
      // `tm_year` counts from 1900 and `tm_mon` from 0, while `Date` holds the full year and
      // months from 1.
      Date expected{uint16_t(tm.tm_year + 1900), uint8_t(tm.tm_mon + 1), uint8_t(tm.tm_mday)};
      Optional<Date> got = time::date_at(s);
      if (got != std::optional<Date>(expected)) {
        ++mismatches;
        ADD_FAILURE() << s << ": " << shown(got) << " instead of " << date::to_string(expected);
      }
    }
  }
}

TEST(DayNumber, CountsDaysFromTheUnixEpochBothWays) {
  struct Case {
    Date date;
    int64_t day;
  };
  // The rows for year 0 straddle an era boundary: 0000-03-01 is day 0 of its era, and January
  // before it falls in the era below. 65535-12-31 is the last date whose year fits.
  const Case cases[] = {
      {Date{1970, 1, 1}, 0},      {Date{1969, 12, 31}, -1},   {Date{2016, 3, 1}, 16861},
      {Date{2020, 2, 29}, 18321}, {Date{2015, 5, 14}, 16569}, {Date{2100, 3, 1}, 47541},
      {Date{0, 1, 1}, -719528},   {Date{0, 3, 1}, -719468},   {Date{65535, 12, 31}, 23217003},
      {Date{2000, 2, 29}, 11016},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(time::day_of(c.date), c.day) << date::to_string(c.date);
    EXPECT_EQ(date::to_string(time::date_of_day(c.day)), date::to_string(c.date)) << c.day;
  }
  // Every day of one 400-year era, which repeats, and the years around it.
  int mismatches = 0;
  Date d{1999, 1, 1};
  // `day` grows by one while `d` moves by `next_day`, so an error in either conversion shows up as
  // the two drifting apart.
  for (int64_t day = time::day_of(d); d.year < 2401 && mismatches < 5; ++day) {
    if (time::day_of(d) != day || time::date_of_day(day) != d) {
      ++mismatches;
      ADD_FAILURE() << date::to_string(d) << " vs " << day;
    }
    d = date::next_day(d);
  }
}

// Sets CARGO_PKG_NAME for the length of one test and restores it afterwards.
class PackageName {
 public:
  explicit PackageName(const char* value) {
    // Copied into a string before the variable changes, because `setenv` and `unsetenv` may
    // invalidate the pointer from `getenv`.
    if (const char* old = std::getenv("CARGO_PKG_NAME")) old_ = old;
    if (value != nullptr) {
      setenv("CARGO_PKG_NAME", value, 1);
    } else {
      unsetenv("CARGO_PKG_NAME");
    }
  }
  ~PackageName() {
    // A variable that was unset is removed again, not left behind as an empty string.
    if (old_) {
      setenv("CARGO_PKG_NAME", old_->c_str(), 1);
    } else {
      unsetenv("CARGO_PKG_NAME");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Each block's `PackageName` is destroyed at its closing brace, so the next one starts from the
// original environment.
TEST(Today, ReadsTheProcessEnvironmentAndClock) {
  {
    PackageName name("tolvane-tests");
    EXPECT_EQ(std::optional<std::string>(time::Environment::current().cargo_pkg_name),
              std::optional<std::string>("tolvane-tests"));
    EXPECT_FALSE(time::try_today().has_value());
    EXPECT_EQ(date::to_string(time::today()), "2025-02-25");
  }
  {
    PackageName name("some-crate");
    // Clock readings on both sides bound the one taken inside `current`, whose exact value the
    // test cannot know.
    int64_t before = int64_t(std::time(nullptr));
    time::Environment env = time::Environment::current();
    Optional<Date> today = time::try_today();
    int64_t after = int64_t(std::time(nullptr));
    EXPECT_EQ(std::optional<std::string>(env.cargo_pkg_name),
              std::optional<std::string>("some-crate"));
    ASSERT_TRUE(env.unix_seconds.has_value());
    EXPECT_GE(*env.unix_seconds, before);
    EXPECT_LE(*env.unix_seconds, after);
    // Midnight UTC may pass between the two readings, so the date of either is accepted.
    EXPECT_TRUE(today == time::date_at(before) || today == time::date_at(after)) << shown(today);
  }
  {
    PackageName name(nullptr);
    EXPECT_FALSE(time::Environment::current().cargo_pkg_name.has_value());
    // With no package name to match, the date depends on the clock alone, so this needs a machine
    // whose clock is past 2016-03-01.
    EXPECT_TRUE(time::try_today().has_value());
  }
}

}  // namespace
}  // namespace tolvane
