#include "tools/constancy.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <variant>

#include "src/time.h"

namespace tolvane::constancy {

Comparisons comparisons_of(const Expr& root) {
  Comparisons out;
  std::vector<const Expr*> work{&root};
  while (!work.empty()) {
    const Expr* e = work.back();
    work.pop_back();
    switch (e->kind) {
      case Expr::Kind::Date:
        out.dates.push_back(e->date);
        break;
      case Expr::Kind::Since:
      case Expr::Kind::Before:
        out.bounds.push_back(e->bound);
        break;
      case Expr::Kind::Release:
        out.releases.push_back(e->release);
        break;
      case Expr::Kind::Not:
      case Expr::Kind::Any:
      case Expr::Kind::All:
        for (size_t i = e->list.size(); i-- > 0;) work.push_back(&e->list[i]);
        break;
      case Expr::Kind::Stable:
      case Expr::Kind::Beta:
      case Expr::Kind::Nightly:
        break;
    }
  }
  return out;
}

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

Points collect(const Expr& root) {
  Comparisons c = comparisons_of(root);
  Points points;
  for (const Bound& b : c.bounds) {
    if (b.kind == Bound::Kind::Stable) {
      points.versions.insert(key(b.release.minor, b.release.patch.value_or(0)));
    } else {
      points.dates.insert(b.date);
    }
  }
  for (const tolvane::Release& r : c.releases) {
    // `stable(1.m)` holds on the whole run 1.m.0 ..= 1.m.65535; `stable(1.m.p)` on one.
    points.versions.insert(key(r.minor, 0));
    points.versions.insert(key(r.minor, 65535));
    if (r.patch) points.versions.insert(key(r.minor, *r.patch));
  }
  points.dates.insert(c.dates.begin(), c.dates.end());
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

const int64_t kFirstDay = time::day_of(Date{0, 1, 1});
const int64_t kLastDay = time::day_of(Date{65535, 12, 31});

// The first calendar date at or after `d`, as a day number (selectors accept 2025-02-31 and
// 2025-00-00, which are no calendar dates).
int64_t first_day_from(Date d) {
  if (date::is_real(d)) return time::day_of(d);
  if (d.year == 65535 && (d.month > 12 || Date{d.year, 12, 31} < d)) return kLastDay + 1;
  return time::day_of(date::next_day(d));
}

// The nightly dates a selector cannot tell apart fall into cells: maximal runs of calendar days
// that compare alike with every named date. Each is [first, last) in day numbers.
struct Cell {
  int64_t first;
  int64_t last;
};

std::vector<Cell> date_cells(const std::set<Date>& named) {
  std::set<int64_t> bounds{kFirstDay, kLastDay + 1};
  for (Date d : named) {
    int64_t from = first_day_from(d);
    bounds.insert(std::min(from, kLastDay + 1));
    if (date::is_real(d)) bounds.insert(from + 1);
  }
  std::vector<Cell> cells;
  for (auto it = bounds.begin(); std::next(it) != bounds.end(); ++it) {
    cells.push_back(Cell{*it, *std::next(it)});
  }
  return cells;
}

}  // namespace

// The release train. Stable 1.0 came out on Friday 2015-05-15 and every six weeks since then,
// on Thursdays, a new minor release: 1.N on 2015-05-14 plus 6N weeks (1.56 on 2021-10-21). Master
// carries the version of the release twelve weeks ahead, so the nightlies of 1.N are those of the
// six weeks from the release of 1.(N-2) to that of 1.(N-1). The day of the version bump has varied
// by a few days either way, so a nightly dated from a week before the first of those days to a week
// after the last may be of 1.N: near a boundary both versions count, which makes the audit say
// "varies" rather than claim a constant that one real nightly would contradict. The nightlies
// of 1.0 are taken to reach back without limit.
int64_t first_nightly_day(uint16_t minor) {
  if (minor == 0) return INT64_MIN;
  return time::day_of(Date{2015, 5, 14}) + 42 * (int64_t(minor) - 2) - 7;
}
int64_t last_nightly_day(uint16_t minor) {
  return time::day_of(Date{2015, 5, 14}) + 42 * (int64_t(minor) - 1) + 7;
}

int64_t day_at_or_after(Date d) { return first_day_from(d); }

int64_t release_day(uint16_t minor) {
  return time::day_of(Date{2015, 5, 14}) + 42 * int64_t(minor);
}

namespace {

// For a cell of nightly dates, the smallest and the largest minor version whose nightlies can
// carry a date in it.
std::pair<int64_t, int64_t> minors_of(const Cell& c) {
  int64_t epoch = time::day_of(Date{2015, 5, 14});
  auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // last_nightly_day(N) >= c.first, and first_nightly_day(N) <= c.last - 1.
  int64_t lo = -floor_div(-(c.first - epoch - 7), 42) + 1;
  int64_t hi = floor_div(c.last - 1 - epoch + 7, 42) + 2;
  return {std::max<int64_t>(lo, 0), std::min<int64_t>(hi, 65535)};
}

}  // namespace

std::vector<Version> representatives(const Expr& expr, Minimum minimum) {
  Points points = collect(expr);
  std::vector<Cell> cells = date_cells(points.dates);
  // Beside the points of the selector, for every cell of dates the oldest and the newest minor
  // version whose nightlies reach into it: then every run of versions that holds a nightly of
  // some cell has a representative that does.
  for (const Cell& c : cells) {
    auto [lo, hi] = minors_of(c);
    if (lo > hi) continue;
    points.versions.insert(key(uint16_t(lo), 0));
    points.versions.insert(key(uint16_t(hi), 0));
  }
  std::vector<Version> out;
  for (Key k : version_keys(points.versions, minimum)) {
    auto minor = uint16_t(k >> 16);
    auto patch = uint16_t(k);
    for (Channel c : {Channel::stable(), Channel::beta(), Channel::dev()}) {
      out.push_back(Version{minor, patch, c});
    }
    int64_t first = first_nightly_day(minor);
    int64_t last = last_nightly_day(minor);
    for (const Cell& c : cells) {
      int64_t day = std::max(c.first, first);
      if (day < c.last && day <= last) {
        out.push_back(Version{minor, patch, Channel::nightly(time::date_of_day(day))});
      }
    }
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
