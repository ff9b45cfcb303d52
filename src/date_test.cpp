/*
 * Checks the date reader and the calendar arithmetic against tables of cases. The reading tests go
 * through `read_date`, which lexes a row's text as a parenthesised group, parses its contents and
 * flattens success and failure alike to strings. The other tests build `Date` values directly,
 * which lets them use fields that the reader would refuse, such as month 13.
 */
#include "src/date.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// The example is the date the tests pass, `test::kToday`.
constexpr const char* kDate = "expected nightly date, like 2024-09-05";

// `read` is the printed date or the described error; `rest` is what the parser left in the cursor.
struct Outcome {
  std::string read;
  std::string rest;
};

Outcome read_date(const std::string& args) {
  Source src;
  Group g = src.group("(" + args + ")");
  // The cursor walks the group's contents while the group itself goes to `parse` for the error
  // span, so empty `args` are reported as `()`.
  Cursor inner(g.stream());
  Result<Date> d = date::parse(g, inner, test::kToday);
  return Outcome{d.ok() ? std::string(date::to_string(d.value())) : src.describe(d),
                 std::string(dump(inner.drain()))};
}

TEST(DateParse, ReadsYearMonthDay) {
  struct Case {
    const char* args;
    const char* read;
    const char* rest;
  };
  // Limits apply to values, not to digit counts, so `001` is month 1. Parsing ends at the third
  // literal and leaves the rest to the caller: `2025-01-01-01` reads a date and leaves `- 01`.
  const Case cases[] = {
      {"2025-01-01", "2025-01-01", ""},
      {"2025-1-1", "2025-01-01", ""},
      {"2025-001-01", "2025-01-01", ""},
      {"02025-01-01", "2025-01-01", ""},
      {"2999-12-31", "2999-12-31", ""},
      {"2025-02-31", "2025-02-31", ""},
      {"2025-00-00", "2025-00-00", ""},
      {"0-0-0", "0000-00-00", ""},
      {"7-3-9", "0007-03-09", ""},
      {"00000000000000000000002025-01-01", "2025-01-01", ""},
      {"2025 - 01 - 01", "2025-01-01", ""},
      {"«2025» «-» «01-01»", "2025-01-01", ""},
      {"2025-01-01, x", "2025-01-01", ", x"},
      {"2025-01-01-01", "2025-01-01", "- 01"},
  };
  for (const Case& c : cases) {
    Outcome o = read_date(c.args);
    EXPECT_EQ(o.read, c.read) << c.args;
    EXPECT_EQ(o.rest, c.rest) << c.args;
  }
}

TEST(DateParse, EveryMisfitGivesTheOneMessageOverTheGroup) {
  struct Case {
    const char* args;
    const char* covered;
  };
  // Modulo 2^64, 18446744073709551616 is 0 and 18446744073709551617 is 1, so a wrapping conversion
  // would accept both rows; 18446744073709551615 fits and fails on the year limit instead.
  const Case cases[] = {
      {"", "()"},
      {"3000-01-01", "3000-01-01"},
      {"2025-13-01", "2025-13-01"},
      {"2025-01-32", "2025-01-32"},
      {"2025-256-01", "2025-256-01"},
      {"2025-01", "2025-01"},
      {"2025-01-", "2025-01-"},
      {"2025", "2025"},
      {"2025/01/01", "2025/01/01"},
      {"2025-01-01u8", "2025-01-01u8"},
      {"2025-01-1.5", "2025-01-1.5"},
      {"2025-01-0x1", "2025-01-0x1"},
      {"2025_0-01-01", "2025_0-01-01"},
      {"18446744073709551616-01-01", "18446744073709551616-01-01"},
      {"18446744073709551615-01-01", "18446744073709551615-01-01"},
      {"2025-18446744073709551617-01", "2025-18446744073709551617-01"},
      {"\"2025\"-01-01", "\"2025\"-01-01"},
      {"x-01-01", "x-01-01"},
      {"-2025-01-01", "-2025-01-01"},
      {"2025--01-01", "2025--01-01"},
      {"(2025-01-01)", "(2025-01-01)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_date(c.args).read, std::string(kDate) + " @ " + c.covered) << c.args;
  }
}

TEST(Date, DisplaysZeroPadded) {
  struct Case {
    Date date;
    const char* shown;
  };
  // Widths are minimums: 65535 and 255 keep all their digits.
  const Case cases[] = {
      {Date{7, 3, 9}, "0007-03-09"},
      {Date{2025, 12, 31}, "2025-12-31"},
      {Date{2025, 2, 25}, "2025-02-25"},
      {Date{0, 0, 0}, "0000-00-00"},
      {Date{65535, 255, 255}, "65535-255-255"},
  };
  for (const Case& c : cases) EXPECT_EQ(date::to_string(c.date), c.shown);
}

TEST(Date, TellsCalendarDaysAndTheDayAfter) {
  struct Case {
    Date date;
    bool real;
    const char* next;
  };
  // 2025-02-30 has a day past the month's 28, so the next day opens March; month 13 skips to next
  // January; day 0 steps to day 1. Of the century years, 2100 is no leap year and 2000 is.
  const Case cases[] = {
      {Date{2025, 2, 25}, true, "2025-02-26"},   {Date{2025, 2, 28}, true, "2025-03-01"},
      {Date{2024, 2, 28}, true, "2024-02-29"},   {Date{2024, 2, 29}, true, "2024-03-01"},
      {Date{2025, 2, 29}, false, "2025-03-01"},  {Date{2025, 2, 30}, false, "2025-03-01"},
      {Date{2100, 2, 29}, false, "2100-03-01"},  {Date{2000, 2, 29}, true, "2000-03-01"},
      {Date{2025, 4, 31}, false, "2025-05-01"},  {Date{2025, 12, 31}, true, "2026-01-01"},
      {Date{2025, 1, 0}, false, "2025-01-01"},   {Date{2025, 0, 0}, false, "2025-01-01"},
      {Date{2025, 0, 31}, false, "2025-01-01"},  {Date{2025, 13, 1}, false, "2026-01-01"},
      {Date{2025, 12, 32}, false, "2026-01-01"}, {Date{0, 0, 0}, false, "0000-01-01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(date::is_real(c.date), c.real) << date::to_string(c.date);
    EXPECT_EQ(date::to_string(date::next_day(c.date)), c.next) << date::to_string(c.date);
  }
}

TEST(Date, OrdersByYearThenMonthThenDay) {
  const Date ascending[] = {
      Date{0, 0, 0},    Date{0, 0, 1},    Date{0, 1, 0},    Date{1, 0, 0},      Date{2024, 12, 31},
      Date{2025, 1, 1}, Date{2025, 1, 2}, Date{2025, 2, 1}, Date{2999, 12, 31},
  };
  for (const Date& a : ascending) {
    for (const Date& b : ascending) {
      // The array is sorted and free of duplicates, so positions give the expected order. Both
      // loops bind references, because copies would have addresses of their own.
      bool before = &a < &b;
      std::string pair(date::to_string(a) + " vs " + date::to_string(b));
      EXPECT_EQ(a < b, before) << pair;
      EXPECT_EQ(a == b, &a == &b) << pair;
      EXPECT_EQ(a != b, &a != &b) << pair;
      EXPECT_EQ(a > b, &a > &b) << pair;
      EXPECT_EQ(a <= b, &a <= &b) << pair;
      EXPECT_EQ(a >= b, &a >= &b) << pair;
    }
  }
}

}  // namespace
}  // namespace tolvane
