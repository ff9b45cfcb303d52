// The argument of `since(...)` and `before(...)`, and how a compiler version compares with it.
#pragma once

#include "src/date.h"
#include "src/error.h"
#include "src/iter.h"
#include "src/release.h"
#include "src/version.h"

namespace tolvane {

// A stable release (`Kind::Stable`, `release`) or a nightly date (`Kind::Nightly`, `date`).
struct Bound {
  enum class Kind : uint8_t { Stable, Nightly };
  Kind kind = Kind::Stable;
  Release release;
  Date date;

  static Bound stable(Release r) { return Bound{Kind::Stable, r, {}}; }
  static Bound nightly(Date d) { return Bound{Kind::Nightly, {}, d}; }
};

enum class Ordering : int8_t { Less = -1, Equal = 0, Greater = 1 };

// Against a release, (minor, patch) numerically, a missing patch being 0, whatever the channel.
// Against a date: stable and beta are before every date, dev after, a nightly by its date.
// Always an ordering, so exactly one of `ge` and `lt` holds.
Optional<Ordering> partial_cmp(const Version& v, const Bound& b);
bool ge(const Version& v, const Bound& b);
bool lt(const Version& v, const Bound& b);

namespace bound {

// A literal starting with a digit: a release if its text has a `.`, else a date. Anything else
// is "expected rustc release number like 1.85, or nightly date like <today>" over the group.
Result<Bound> parse(Group group, Cursor& iter, const time::Today& today);

}  // namespace bound
}  // namespace tolvane
