#include "tools/constancy.h"

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

namespace tolvane::constancy {

namespace {

// A version number 1.minor.patch as one integer, so that the order of (minor, patch) pairs is the
// order of integers and the neighbours of a pair are one apart.
using Key = uint32_t;
constexpr Key key(uint16_t minor, uint16_t patch) { return (Key(minor) << 16) | patch; }
constexpr Key kMaxKey = key(65535, 65535);

// What a selector can tell apart: the version numbers at which its release comparisons change
// value, and the dates it names.
struct Points {
  std::set<Key> versions;
  std::set<Date> dates;
};

void add_bound(Points& points, const Bound& b) {
  if (b.kind == Bound::Kind::Stable) {
    points.versions.insert(key(b.release.minor, b.release.patch.value_or(0)));
  } else {
    points.dates.insert(b.date);
  }
}

Points collect(const Expr& root) {
  Points points;
  std::vector<const Expr*> work{&root};
  while (!work.empty()) {
    const Expr* e = work.back();
    work.pop_back();
    switch (e->kind) {
      case Expr::Kind::Date:
        points.dates.insert(e->date);
        break;
      case Expr::Kind::Since:
      case Expr::Kind::Before:
        add_bound(points, e->bound);
        break;
      case Expr::Kind::Release: {
        // `stable(1.m)` holds on the whole run 1.m.0 ..= 1.m.65535; `stable(1.m.p)` on one.
        uint16_t m = e->release.minor;
        points.versions.insert(key(m, 0));
        points.versions.insert(key(m, 65535));
        if (e->release.patch) points.versions.insert(key(m, *e->release.patch));
        break;
      }
      case Expr::Kind::Not:
      case Expr::Kind::Any:
      case Expr::Kind::All:
        for (const Expr& child : e->list) work.push_back(&child);
        break;
      case Expr::Kind::Stable:
      case Expr::Kind::Beta:
      case Expr::Kind::Nightly:
        break;
    }
  }
  return points;
}

// Every comparison of a selector with a version number is an interval of the key order whose
// ends are collected points, so the values between two neighbouring points all behave alike:
// the minimum, each point and the keys right next to each point reach every such interval.
std::vector<Key> version_keys(const std::set<Key>& points, Minimum minimum) {
  Key lo = key(minimum.minor, minimum.patch);
  std::set<Key> keys{lo};
  for (Key p : points) {
    keys.insert(p);
    if (p > 0) keys.insert(p - 1);
    if (p < kMaxKey) keys.insert(p + 1);
  }
  std::vector<Key> out;
  for (Key k : keys) {
    if (k >= lo) out.push_back(k);
  }
  return out;
}

bool is_real(Date d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= date::days_in_month(d.year, d.month);
}

// The first calendar date after `d`, which need not be a real date itself (selectors accept
// 2025-02-31 and 2025-00-00).
std::optional<Date> real_after(Date d) {
  if (d.month == 0) return Date{d.year, 1, 1};
  if (d.month > 12) {
    if (d.year == 65535) return std::nullopt;
    return Date{uint16_t(d.year + 1), 1, 1};
  }
  if (d.day < date::days_in_month(d.year, d.month))
    return Date{d.year, d.month, uint8_t(d.day + 1)};
  if (d.month < 12) return Date{d.year, uint8_t(d.month + 1), 1};
  if (d.year == 65535) return std::nullopt;
  return Date{uint16_t(d.year + 1), 1, 1};
}

// The last calendar date before `d`.
std::optional<Date> real_before(Date d) {
  if (d.month > 12) return Date{d.year, 12, 31};
  if (d.month >= 1 && d.day > 1) {
    auto dim = uint8_t(date::days_in_month(d.year, d.month));
    return Date{d.year, d.month, std::min(uint8_t(d.day - 1), dim)};
  }
  if (d.month >= 2) {
    return Date{d.year, uint8_t(d.month - 1), uint8_t(date::days_in_month(d.year, d.month - 1))};
  }
  if (d.year == 0) return std::nullopt;
  return Date{uint16_t(d.year - 1), 12, 31};
}

// A real nightly carries a calendar date. Against the named dates a selector sees only "before",
// "equal" or "after", so the named dates themselves (when real) and the calendar dates right
// next to each reach every cell that holds any calendar date.
std::vector<Date> nightly_dates(const std::set<Date>& named) {
  std::set<Date> dates;
  if (named.empty()) dates.insert(Date{2025, 1, 1});
  for (Date d : named) {
    if (is_real(d)) dates.insert(d);
    if (auto b = real_before(d)) dates.insert(*b);
    if (auto a = real_after(d)) dates.insert(*a);
  }
  return {dates.begin(), dates.end()};
}

}  // namespace

std::vector<Version> representatives(const Expr& expr, Minimum minimum) {
  Points points = collect(expr);
  std::vector<Channel> channels{Channel::stable(), Channel::beta(), Channel::dev()};
  for (Date d : nightly_dates(points.dates)) channels.push_back(Channel::nightly(d));
  std::vector<Version> out;
  for (Key k : version_keys(points.versions, minimum)) {
    for (const Channel& c : channels) out.push_back(Version{uint16_t(k >> 16), uint16_t(k), c});
  }
  return out;
}

Verdict decide(const Expr& expr, Minimum minimum) {
  bool seen_true = false;
  bool seen_false = false;
  for (const Version& v : representatives(expr, minimum)) {
    (expr.eval(v) ? seen_true : seen_false) = true;
    if (seen_true && seen_false) return Verdict::Varies;
  }
  return seen_true ? Verdict::AlwaysTrue : Verdict::AlwaysFalse;
}

}  // namespace tolvane::constancy
