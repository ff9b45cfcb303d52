// Whether a selector has the same value on every compiler a package supports: the audit's
// question, answered by the ranges of compilers the selector tells apart (see ranges.h), so that
// the audit and `check` share one model of the supported compilers. The answer is exact, not
// sampled.
#pragma once

#include <cstdint>

#include "src/expr.h"
#include "tools/ranges.h"

namespace tolvane::constancy {

// The oldest supported release, 1.minor.patch.
using Minimum = ranges::Minimum;

enum class Verdict : uint8_t { AlwaysTrue, AlwaysFalse, Varies };

// AlwaysTrue or AlwaysFalse exactly when `expr` has that value on every supported compiler.
Verdict decide(const Expr& expr, Minimum minimum);

}  // namespace tolvane::constancy
