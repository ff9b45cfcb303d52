// Whether a selector has the same value on every compiler a package supports.
//
// The supported compilers are every version 1.minor.patch at or after the package's minimum, on
// every channel: stable, beta, development builds, and nightlies. A nightly of 1.minor carries a
// date of that version's weeks on the release train (see `first_nightly_day`), so a package
// with a newer minimum rules out older nightly dates; within those weeks every date counts.
//
// The set is far too large to enumerate, but a selector only looks at a version through a few
// comparisons with the releases and dates it names, so it can take only few distinct values: the
// decision partitions the versions at every point those comparisons can tell apart, and the
// nightly dates likewise, and evaluates the selector once per cell of the partition that holds a
// real compiler. The answer is exact, not sampled.
#pragma once

#include <cstdint>
#include <vector>

#include "src/expr.h"
#include "src/version.h"

namespace tolvane::constancy {

// The oldest supported release, 1.minor.patch.
struct Minimum {
  uint16_t minor = 0;
  uint16_t patch = 0;
};

enum class Verdict : uint8_t { AlwaysTrue, AlwaysFalse, Varies };

// The first and the last day, as days since 1970-01-01 (`time::day_of`), that a nightly of 1.minor
// can be dated: from a week before the release of 1.(minor - 2) to a week after that of 1.(minor -
// 1), both included, the release of 1.N being 2015-05-14 plus 6N weeks.
int64_t first_nightly_day(uint16_t minor);
int64_t last_nightly_day(uint16_t minor);
// The day number of `d`, or for a date that is no calendar date (2025-02-31, 2025-00-00) of the
// first calendar date after it.
int64_t day_at_or_after(Date d);
// The day 1.minor is released on by the release train: 2015-05-14 plus 6 * minor weeks.
int64_t release_day(uint16_t minor);

// The terms of a selector that compare the compiler with something the selector names, in the
// order of the selector's text: `since`/`before` a release or a date, `stable(<release>)`, and a
// bare nightly date. A selector's value can change only where one of these does, so every walk
// that looks for those places starts from here.
struct Comparisons {
  std::vector<Bound> bounds;
  std::vector<tolvane::Release> releases;
  std::vector<Date> dates;
};
Comparisons comparisons_of(const Expr& root);

// One version of every cell of the partition that `expr` induces on the supported compilers.
std::vector<Version> representatives(const Expr& expr, Minimum minimum);

// AlwaysTrue or AlwaysFalse exactly when `expr` has that value on every supported compiler.
Verdict decide(const Expr& expr, Minimum minimum);

}  // namespace tolvane::constancy
