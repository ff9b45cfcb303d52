// The date of a nightly compiler, and the reader of `year-month-day` arguments.
#pragma once

#include <cstdint>

#include "src/error.h"
#include "src/iter.h"

namespace tolvane {

namespace time {
class Today;
}  // namespace time

// Read from tokens: year < 3000, month <= 12, day <= 31, nothing more checked.
struct Date {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;

  friend constexpr bool operator==(Date a, Date b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  }
  friend constexpr bool operator!=(Date a, Date b) { return !(a == b); }
  friend constexpr bool operator<(Date a, Date b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    return a.day < b.day;
  }
  friend constexpr bool operator>(Date a, Date b) { return b < a; }
  friend constexpr bool operator<=(Date a, Date b) { return !(b < a); }
  friend constexpr bool operator>=(Date a, Date b) { return !(a < b); }
};

namespace date {

// `YYYY-MM-DD`, each field zero-padded (year to at least four digits).
String to_string(Date d);

// literal `-` literal `-` literal, each literal all decimal digits; nothing on any misfit.
Optional<Date> try_parse(Cursor& iter);
// As `try_parse`; failure is "expected nightly date, like <today>" over the group's contents.
Result<Date> parse(Group group, Cursor& iter, const time::Today& today);

constexpr bool is_leap_year(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr unsigned days_in_month(unsigned year, unsigned month) {
  constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[(month - 1) % 12];
}

// Whether `d` is a day of the calendar: a month from 1 to 12 and a day within its length.
constexpr bool is_real(Date d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

// The first calendar day after `d`, across month and year ends. `d` need not be real itself
// (selectors accept 2025-02-31 and 2025-00-00): the day after 2025-02-30 is 2025-03-01, after
// 2025-00-00 it is 2025-01-01. `d.year` must be below 65535.
constexpr Date next_day(Date d) {
  if (d.month == 0) return Date{d.year, 1, 1};
  if (d.month <= 12 && d.day < days_in_month(d.year, d.month)) {
    return Date{d.year, d.month, uint8_t(d.day + 1)};
  }
  if (d.month < 12) return Date{d.year, uint8_t(d.month + 1), 1};
  return Date{uint16_t(d.year + 1), 1, 1};
}

}  // namespace date
}  // namespace tolvane
