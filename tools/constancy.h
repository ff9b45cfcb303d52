// Whether a selector has the same value on every compiler a package supports.
//
// The supported compilers are every version 1.minor.patch at or after the package's minimum, on
// every channel: stable, beta, development builds, and nightlies of any date. Version numbers and
// nightly dates are taken as independent (a nightly of any version may carry any date), which
// makes the set a superset of the real compilers: a selector constant on it is constant on them.
//
// The set is far too large to enumerate, but a selector only looks at a version through a few
// comparisons with the releases and dates it names, so it can take only few distinct values: the
// decision partitions the versions at every point those comparisons can tell apart, and the
// nightly dates likewise, and evaluates the selector once per cell of the partition. The answer
// is exact, not sampled.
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

// One version of every cell of the partition that `expr` induces on the supported compilers.
std::vector<Version> representatives(const Expr& expr, Minimum minimum);

// AlwaysTrue or AlwaysFalse exactly when `expr` has that value on every supported compiler.
Verdict decide(const Expr& expr, Minimum minimum);

}  // namespace tolvane::constancy
