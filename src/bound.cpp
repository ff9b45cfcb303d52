/*
 * Ranks a compiler version against a release or a nightly date, and reads such a bound from the
 * front of a cursor. `ge` and `lt` are both drawn from `partial_cmp`, and an empty ordering would
 * make both false. `parse` only peeks to choose a form, so the release or date parser starts at
 * the literal itself.
 */
#include "src/bound.h"

#include "src/time.h"

namespace tolvane {

namespace {

template <class T>
Ordering compare(const T& a, const T& b) {
  return a < b ? Ordering::Less : b < a ? Ordering::Greater : Ordering::Equal;
}

}  // namespace

Optional<Ordering> partial_cmp(const Version& v, const Bound& b) {
  if (b.kind == Bound::Kind::Stable) {
    Ordering o = compare(v.minor, b.release.minor);
    if (o != Ordering::Equal) return o;
    // The minors are equal here, so 1.34.2 against a bound of 1.34 compares 2 with 0 and gives
    // Greater.
    return compare(v.patch, b.release.patch.value_or(0));
  }
  switch (v.channel.kind) {
    case Channel::Kind::Stable:
    case Channel::Kind::Beta:
      return Ordering::Less;
    case Channel::Kind::Nightly:
      return compare(v.channel.date, b.date);
    case Channel::Kind::Dev:
      return Ordering::Greater;
  }
  // Reached only when the channel kind holds no enumerator's value.
  return kNone;
}

bool ge(const Version& v, const Bound& b) {
  Optional<Ordering> o = partial_cmp(v, b);
  return o && *o != Ordering::Less;
}

bool lt(const Version& v, const Bound& b) {
  Optional<Ordering> o = partial_cmp(v, b);
  return o && *o == Ordering::Less;
}

namespace bound {

Result<Bound> parse(Group group, Cursor& iter, const time::Today& today) {
  const TokenTree* t = iter.peek();
  const Literal* lit = t != nullptr ? t->literal() : nullptr;
  if (lit != nullptr && !lit->to_string().empty() && lit->to_string()[0] >= '0' &&
      lit->to_string()[0] <= '9') {
    // `1.31` goes to the release parser, `2025` to the date parser.
    if (lit->to_string().view().find('.') != StrView::npos) {
      TOLVANE_TRY(Release r, release::parse(tolvane::move(group), iter));
      return Bound::stable(r);
    }
    TOLVANE_TRY(Date d, date::parse(tolvane::move(group), iter, today));
    return Bound::nightly(d);
  }
  return Error::group(tolvane::move(group),
                      "expected rustc release number like 1.85, or nightly date like " +
                          date::to_string(today.get()));
}

}  // namespace bound
}  // namespace tolvane
