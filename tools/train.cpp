#include "tools/train.h"

#include "src/time.h"

namespace tolvane::train {

namespace {

// The day 1.0 would have come out on were it on the Thursday of the train.
const int64_t kEpoch = time::day_of(Date{2015, 5, 14});

constexpr int64_t kWeeks6 = 42;

// `a / b` rounded down, for a positive `b`.
constexpr int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

int64_t release_day(int64_t minor) { return kEpoch + kWeeks6 * minor; }

Days beta_days(int64_t minor) { return Days{release_day(minor - 1), release_day(minor) - 1}; }

Days nightly_days(int64_t minor) {
  return Days{release_day(minor - 2), release_day(minor - 1) - 1};
}

Days nightly_dates(int64_t minor) {
  int64_t first = minor == 0 ? time::day_of(Date{0, 1, 1}) : nightly_days(minor).first - 7;
  return Days{first, release_day(minor - 1) + 7};
}

int64_t released_minor(int64_t day) { return floor_div(day - kEpoch, kWeeks6); }

int64_t nightly_minor(int64_t day) { return released_minor(day) + 2; }

}  // namespace tolvane::train
