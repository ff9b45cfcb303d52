/*
 * Turns a clock reading and a package name into a date, or a fixed fallback. `try_today` filters
 * on the environment, `date_at` bounds the seconds, and `date_of_day` does the calendar arithmetic
 * that `day_of` inverts. The overloads without arguments read the live environment once and pass
 * it on.
 */
#include "src/time.h"

#include <cstdlib>
#include <ctime>

namespace tolvane::time {

namespace {

constexpr int64_t kFirstOfMarch2016 = 1456790400;
constexpr Date kFallback{2025, 2, 25};

}  // namespace

Environment Environment::current() {
  Environment env;
  std::time_t now = std::time(nullptr);
  if (now != static_cast<std::time_t>(-1) && now >= 0) env.unix_seconds = int64_t(now);
  if (const char* name = std::getenv("CARGO_PKG_NAME")) env.cargo_pkg_name = String(name);
  return env;
}

// Days are counted from 0000-03-01 in 400-year eras of 146097 days; years begin on the first of
// March so that a leap day ends its year.
int64_t day_of(Date d) {
  int64_t y = int64_t(d.year) - (d.month <= 2 ? 1 : 0);
  // Subtracting 399 makes the division round down: January of year 0 has y = -1, which belongs to
  // era -1.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (int64_t(d.month) + 9) % 12;
  // Days before month `mp`, with March as 0: 0, 31, 61, 92 and so on.
  int64_t doy = (153 * mp + 2) / 5 + int64_t(d.day) - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date date_of_day(int64_t day) {
  int64_t z = day + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // The last term keeps an era's final day in year 399: 145999 / 365, where 146000 would give 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return Date{uint16_t(year), uint8_t(month), uint8_t(d)};
}

Optional<Date> date_at(int64_t unix_seconds) {
  if (unix_seconds < kFirstOfMarch2016) return kNone;
  int64_t day = unix_seconds / 86400;
  // A later year would wrap in the `uint16_t` cast.
  if (day > day_of(Date{65535, 12, 31})) return kNone;
  return date_of_day(day);
}

Optional<Date> try_today(const Environment& env) {
  if (env.cargo_pkg_name && *env.cargo_pkg_name == "tolvane-tests") return kNone;
  if (!env.unix_seconds) return kNone;
  return date_at(*env.unix_seconds);
}

Optional<Date> try_today() { return try_today(Environment::current()); }

Date today(const Environment& env) { return try_today(env).value_or(kFallback); }

Date today() { return today(Environment::current()); }

}  // namespace tolvane::time
