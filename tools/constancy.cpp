/*
 * Reduces a selector to a verdict by counting the values it takes.
 */
#include "tools/constancy.h"

#include <vector>

namespace tolvane::constancy {

Verdict decide(const Expr& expr, Minimum minimum) {
  std::vector<std::vector<bool>> values = ranges::combinations({&expr}, minimum);
  if (values.size() > 1) return Verdict::Varies;
  // Relies on `combinations` returning at least one row.
  return values.front().front() ? Verdict::AlwaysTrue : Verdict::AlwaysFalse;
}

}  // namespace tolvane::constancy
