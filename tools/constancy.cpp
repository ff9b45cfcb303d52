#include "tools/constancy.h"

#include <vector>

#include "tools/train.h"

namespace tolvane::constancy {

int64_t first_nightly_day(uint16_t minor) { return train::nightly_dates(minor).first; }

Verdict decide(const Expr& expr, Minimum minimum) {
  std::vector<std::vector<bool>> values = ranges::combinations({&expr}, minimum);
  if (values.size() > 1) return Verdict::Varies;
  return values.front().front() ? Verdict::AlwaysTrue : Verdict::AlwaysFalse;
}

}  // namespace tolvane::constancy
