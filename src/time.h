// Today's date: the example in the plug-in's date messages, and in `tolvane check` the date by
// which the newest release is known.
#pragma once

#include <cstdint>

#include "src/date.h"

namespace tolvane::time {

// What today's date depends on: the wall clock and the package being compiled.
struct Environment {
  // Whole seconds since 1970-01-01 00:00:00 UTC; nothing for a clock before the epoch.
  Optional<int64_t> unix_seconds;
  // The value of CARGO_PKG_NAME, if set and valid UTF-8.
  Optional<String> cargo_pkg_name;

  // Reads the real clock and environment.
  static Environment current();
};

// Days since 1970-01-01 in the proleptic Gregorian calendar, negative before it, and back:
// `date_of_day(day_of(d)) == d` for every real date `d`; `date_of_day` requires a day of the
// years 0 to 65535.
int64_t day_of(Date d);
Date date_of_day(int64_t day);

// The Gregorian date `unix_seconds` falls on; nothing before 2016-03-01.
Optional<Date> date_at(int64_t unix_seconds);
// Nothing while the package "tolvane-tests" is compiled or for a clock before 2016-03-01.
Optional<Date> try_today(const Environment& env);
Optional<Date> try_today();
// `try_today`, or 2025-02-25 when there is no date.
Date today(const Environment& env);
Date today();

// The date the plug-in's date messages give as their example, found only when one is made: a
// fixed date, or `today()` asked for then, so that a call without an error reads neither the
// clock nor the environment.
class Today {
 public:
  static Today fixed(Date date) { return Today(date); }
  static Today from_environment() { return Today(kNone); }

  Date get() const { return fixed_ ? *fixed_ : today(); }

 private:
  explicit Today(Optional<Date> fixed) : fixed_(fixed) {}

  Optional<Date> fixed_;
};

}  // namespace tolvane::time
