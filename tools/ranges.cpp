#include "tools/ranges.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "base/base_ostream.h"
#include "src/time.h"
#include "src/version_text.h"
#include "tools/train.h"

namespace tolvane::ranges {

std::string to_string(Minimum release) {
  return "1." + std::to_string(release.minor) + "." + std::to_string(release.patch);
}

namespace {

// The day number (`time::day_of`) of `d`, or for a date that is no calendar date (2025-02-31,
// 2025-00-00, which selectors accept) of the first calendar date after it.
int64_t day_at_or_after(Date d) {
  if (date::is_real(d)) return time::day_of(d);
  // Past the last day of year 65535, which no day number of a date reaches.
  if (d.year == 65535 && (d.month > 12 || Date{d.year, 12, 31} < d)) {
    return time::day_of(Date{65535, 12, 31}) + 1;
  }
  return time::day_of(date::next_day(d));
}

// A version 1.minor.patch as one integer, so that runs of versions are intervals of integers.
using Key = int64_t;
constexpr Key key(int64_t minor, int64_t patch) { return (minor << 16) | patch; }
constexpr Key kEnd = key(65536, 0);
constexpr int64_t minor_of(Key k) { return k >> 16; }
constexpr int64_t patch_of(Key k) { return k & 0xffff; }

// Where a selector's comparisons can change value: the first version and the first day of each
// run.
struct Starts {
  std::set<Key> versions;
  std::set<int64_t> days;
};

// Adds the starts of the terms of `root` that compare the compiler with something the selector
// names: `since`/`before` a release or a date, `stable(<release>)`, and a bare nightly date.
void collect(const Expr& root, Starts& starts) {
  std::vector<const Expr*> work{&root};
  while (!work.empty()) {
    const Expr* e = work.back();
    work.pop_back();
    switch (e->kind) {
      case Expr::Kind::Date: {
        int64_t day = day_at_or_after(e->date);
        starts.days.insert(day);
        starts.days.insert(day + 1);
        break;
      }
      case Expr::Kind::Since:
      case Expr::Kind::Before:
        if (e->bound.kind == Bound::Kind::Stable) {
          starts.versions.insert(key(e->bound.release.minor, e->bound.release.patch.value_or(0)));
        } else {
          starts.days.insert(day_at_or_after(e->bound.date));
        }
        break;
      case Expr::Kind::Release: {
        // `stable(1.m)` is the whole run of 1.m's patch releases, `stable(1.m.p)` one of them.
        Key first = key(e->release.minor, e->release.patch.value_or(0));
        starts.versions.insert(first);
        starts.versions.insert(e->release.patch ? first + 1 : key(e->release.minor + 1, 0));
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
}

std::string shown_date(int64_t day) { return std::string(date::to_string(time::date_of_day(day))); }

// [first, end) in words: "1.56 to 1.59", "1.60 on", "1.61", "1.61.1", "1.61.2 to 1.62".
std::string versions_text(Key first, Key end) {
  auto whole = [](Key k) { return "1." + std::to_string(minor_of(k)); };
  auto exact = [&](Key k) { return whole(k) + "." + std::to_string(patch_of(k)); };
  const Key last = end - 1;
  if (last == first) return exact(first);
  const bool spans = minor_of(last) > minor_of(first);
  std::string from =
      patch_of(first) == 0 && (spans || patch_of(last) == 0xffff) ? whole(first) : exact(first);
  if (end == kEnd) return from + " on";
  std::string to =
      patch_of(last) == 0xffff && (spans || patch_of(first) == 0) ? whole(last) : exact(last);
  return from == to ? from : from + " to " + to;
}

// The runs of versions, [first, end) each, joined where they meet.
std::string versions_text(std::vector<std::pair<Key, Key>> runs) {
  std::sort(runs.begin(), runs.end());
  std::vector<std::pair<Key, Key>> joined;
  for (const auto& r : runs) {
    if (!joined.empty() && joined.back().second == r.first) {
      joined.back().second = r.second;
    } else {
      joined.push_back(r);
    }
  }
  std::string out;
  for (const auto& r : joined) {
    if (!out.empty()) out += ", ";
    out += versions_text(r.first, r.second);
  }
  return out;
}

// The runs of days, [first, last] each, joined where they meet or overlap; `last_day` is the
// end of all nightlies.
std::string days_text(std::vector<std::pair<int64_t, int64_t>> runs, int64_t last_day) {
  std::sort(runs.begin(), runs.end());
  std::vector<std::pair<int64_t, int64_t>> joined;
  for (const auto& r : runs) {
    if (!joined.empty() && r.first <= joined.back().second + 1) {
      joined.back().second = std::max(joined.back().second, r.second);
    } else {
      joined.push_back(r);
    }
  }
  std::string out;
  for (const auto& r : joined) {
    if (!out.empty()) out += ", ";
    if (r.second >= last_day) {
      out += "from " + shown_date(r.first);
    } else if (r.first == r.second) {
      out += shown_date(r.first);
    } else {
      out += shown_date(r.first) + " to " + shown_date(r.second);
    }
  }
  return out;
}

enum Kind : uint8_t { kStable, kBeta, kNightly, kDev };

// A run of compilers alike for every selector: one channel, a run of versions [first, end),
// and for nightlies a run of days [first_day, last_day].
struct Cell {
  Kind kind;
  size_t run;
  Key first;
  Key end;
  int64_t first_day = 0;
  int64_t last_day = 0;
  size_t group = 0;
};

// A version of the cell that the plug-in reads from a `rustc --version` line as the same one.
Version sample(const Cell& c) {
  auto minor = uint16_t(minor_of(c.first));
  auto patch = uint16_t(patch_of(c.first));
  switch (c.kind) {
    case kStable:
      return Version{minor, patch, Channel::stable()};
    case kBeta:
      return Version{minor, patch, Channel::beta()};
    case kNightly:
      return Version{minor, patch, Channel::nightly(time::date_of_day(c.first_day))};
    case kDev:
      break;
  }
  return Version{minor, patch, Channel::dev()};
}

// The supported compilers cut into cells, each in the group of its values: of the selectors,
// then of `since(floor)` for each floor.
struct Partition {
  // The runs of versions; the cells of each kind but nightlies are one a run, in order.
  size_t runs = 0;
  // Stable, beta, nightly (by run, then day) and development cells, in that order.
  std::vector<Cell> cells;
  std::vector<std::vector<bool>> groups;
  // The last day any nightly is dated.
  int64_t last_day = 0;

  size_t group_of(Kind kind, size_t run) const { return cells[kind * runs + run].group; }
};

// The cells of the compilers from the lowest of `floors` on.
Partition partition(const std::vector<const Expr*>& selectors, const std::vector<Minimum>& floors) {
  Starts starts;
  for (const Expr* e : selectors) collect(*e, starts);
  Key lowest = kEnd;
  for (const Minimum& f : floors) {
    starts.versions.insert(key(f.minor, f.patch));
    lowest = std::min(lowest, key(f.minor, f.patch));
  }
  std::vector<Key> bounds;
  for (Key k : starts.versions) {
    if (k >= lowest && k < kEnd) bounds.push_back(k);
  }
  bounds.push_back(kEnd);

  Partition p;
  const int64_t first_day = train::nightly_dates(minor_of(lowest)).first;
  p.last_day = train::nightly_dates(65535).last;
  std::vector<int64_t> day_bounds{first_day};
  for (int64_t d : starts.days) {
    if (d > first_day && d <= p.last_day) day_bounds.push_back(d);
  }
  day_bounds.push_back(p.last_day + 1);

  p.runs = bounds.size() - 1;
  for (Kind kind : {kStable, kBeta}) {
    for (size_t r = 0; r < p.runs; ++r) p.cells.push_back(Cell{kind, r, bounds[r], bounds[r + 1]});
  }
  for (size_t r = 0; r < p.runs; ++r) {
    Key first = bounds[r];
    Key end = bounds[r + 1];
    // The nightly dates of the run's versions are one run of days, since each version's dates
    // overlap the next one's.
    int64_t from = std::max(first_day, train::nightly_dates(minor_of(first)).first);
    int64_t to = std::min(p.last_day, train::nightly_dates(minor_of(end - 1)).last);
    for (size_t d = 0; d + 1 < day_bounds.size(); ++d) {
      int64_t lo = std::max(from, day_bounds[d]);
      int64_t hi = std::min(to, day_bounds[d + 1] - 1);
      if (lo <= hi) p.cells.push_back(Cell{kNightly, r, first, end, lo, hi});
    }
  }
  for (size_t r = 0; r < p.runs; ++r) p.cells.push_back(Cell{kDev, r, bounds[r], bounds[r + 1]});

  std::vector<Expr> at_floor;
  for (const Minimum& f : floors) {
    Expr e = Expr::of(Expr::Kind::Since);
    e.bound = Bound::stable(Release{f.minor, Optional<uint16_t>(f.patch)});
    at_floor.push_back(std::move(e));
  }
  std::map<std::vector<bool>, size_t> index;
  for (Cell& c : p.cells) {
    Version v = sample(c);
    std::vector<bool> values;
    for (const Expr* e : selectors) values.push_back(e->eval(v));
    for (const Expr& e : at_floor) values.push_back(e.eval(v));
    auto [it, added] = index.emplace(values, p.groups.size());
    if (added) p.groups.push_back(std::move(values));
    c.group = it->second;
  }
  return p;
}

std::string line_of(Kind kind, Key k, int64_t day) {
  std::string v = "rustc 1." + std::to_string(minor_of(k)) + "." + std::to_string(patch_of(k));
  switch (kind) {
    case kStable:
      return v + " (000000000 " + shown_date(train::release_day(minor_of(k))) + ")";
    case kBeta:
      return v + "-beta.1 (000000000 " + shown_date(train::beta_days(minor_of(k)).first) + ")";
    case kNightly:
      // The plug-in dates a nightly without a channel manifest the day after its commit.
      return v + "-nightly (000000000 " + shown_date(day - 1) + ")";
    case kDev:
      break;
  }
  return v + "-dev";
}

// The newest version of [first, end) that is not newer than 1.`newest`, or nothing when the run
// lies wholly after it.
std::optional<Key> newest_in(Key first, Key end, int64_t newest) {
  Key k = std::min(end - 1, key(newest, 0xffff));
  if (k < first) return std::nullopt;
  if (patch_of(k) == 0xffff) k = std::max(first, key(minor_of(k), 0));
  return k;
}

// The range of group `g` in words: its stable releases, then the betas, nightlies and
// development builds in it that are not in the range of their own release.
std::string words_of(const Partition& p, size_t g) {
  std::vector<std::pair<Key, Key>> versions[4];
  std::vector<std::pair<int64_t, int64_t>> days;
  for (const Cell& c : p.cells) {
    if (c.group != g) continue;
    if (c.kind != kStable && c.group == p.group_of(kStable, c.run)) continue;
    if (c.kind == kNightly) {
      days.emplace_back(c.first_day, c.last_day);
    } else {
      versions[c.kind].emplace_back(c.first, c.end);
    }
  }
  std::string words;
  auto part = [&](const char* name, const std::string& text) {
    if (text.empty()) return;
    if (!words.empty()) words += ", ";
    words += std::string(name) + " " + text;
  };
  part("stable", versions_text(versions[kStable]));
  part("beta", versions_text(versions[kBeta]));
  part("nightly", days_text(days, p.last_day));
  part("dev", versions_text(versions[kDev]));
  return words;
}

// The compiler to check the range of group `g` as, with the day of its nightly (0 for another
// channel): of the first channel of stable, beta, nightly and dev that the range holds, for
// stable, beta and dev the newest version released by `today` (or the oldest when all are
// newer), for nightlies the oldest day with a version the release train gives that day (or,
// when no day of the range has one, the range's first day).
std::tuple<Kind, Key, int64_t> compiler_of(const Partition& p, size_t g, int64_t today) {
  Kind kind = kDev;
  for (const Cell& c : p.cells) {
    if (c.group == g) kind = std::min(kind, c.kind);
  }
  std::optional<Key> released;
  Key future = kEnd;
  std::optional<std::pair<int64_t, Key>> on_train;
  std::optional<std::pair<int64_t, Key>> off_train;
  const int64_t newest = train::released_minor(today) + (kind == kStable ? 0
                                                         : kind == kBeta ? 1
                                                                         : 2);
  for (const Cell& c : p.cells) {
    if (c.group != g || c.kind != kind) continue;
    if (c.kind != kNightly) {
      std::optional<Key> k = newest_in(c.first, c.end, newest);
      if (k) released = std::max(released.value_or(*k), *k);
      future = std::min(future, c.first);
      continue;
    }
    const int64_t first_minor = minor_of(c.first);
    const int64_t last_minor = minor_of(c.end - 1);
    int64_t day = c.first_day;
    if (train::nightly_minor(day) < first_minor) {
      day = std::max(day, train::nightly_days(first_minor).first);
    }
    int64_t m = train::nightly_minor(day);
    if (day <= c.last_day && m >= first_minor && m <= last_minor) {
      std::pair<int64_t, Key> at{day, m == first_minor ? c.first : key(m, 0)};
      if (!on_train || at < *on_train) on_train = at;
    } else {
      std::pair<int64_t, Key> at{c.first_day, c.first};
      if (!off_train || at < *off_train) off_train = at;
    }
  }
  if (kind == kNightly) {
    auto [day, k] = on_train ? *on_train : *off_train;
    return {kind, k, day};
  }
  return {kind, released ? *released : future, 0};
}

// The oldest release of a stable, beta or nightly compiler in the range of group `g`, else of a
// development build.
Minimum lowest_of(const Partition& p, size_t g) {
  Key oldest = kEnd;
  Key oldest_dev = kEnd;
  for (const Cell& c : p.cells) {
    if (c.group != g) continue;
    if (c.kind == kDev) {
      oldest_dev = std::min(oldest_dev, c.first);
    } else if (c.kind == kNightly) {
      int64_t m =
          std::clamp(train::nightly_minor(c.first_day), minor_of(c.first), minor_of(c.end - 1));
      oldest = std::min(oldest, m == minor_of(c.first) ? c.first : key(m, 0));
    } else {
      oldest = std::min(oldest, c.first);
    }
  }
  Key low = oldest != kEnd ? oldest : oldest_dev;
  return Minimum{uint16_t(minor_of(low)), uint16_t(patch_of(low))};
}

}  // namespace

std::vector<Range> compute(const std::vector<const Expr*>& selectors,
                           const std::vector<Minimum>& floors, Date today,
                           const std::string& running) {
  Optional<Version> run_version = version::parse_rustc_version(StrView(running));
  std::optional<Key> running_stable;
  if (run_version && run_version->channel.kind == Channel::Kind::Stable) {
    running_stable = key(run_version->minor, run_version->patch);
  }
  const Partition p = partition(selectors, floors);
  const int64_t today_day = day_at_or_after(today);
  std::vector<Range> out;
  for (size_t g = 0; g < p.groups.size(); ++g) {
    Range range;
    range.values.assign(p.groups[g].begin(), p.groups[g].begin() + ptrdiff_t(selectors.size()));
    auto [kind, chosen, day] = compiler_of(p, g, today_day);
    range.rustc_version = line_of(kind, chosen, day);
    // A stable range that holds the running compiler is checked as that compiler.
    for (const Cell& c : p.cells) {
      if (kind == kStable && c.group == g && c.kind == kStable && running_stable &&
          *running_stable >= c.first && *running_stable < c.end) {
        range.rustc_version = running.substr(0, running.find('\n'));
      }
    }
    range.lowest = lowest_of(p, g);
    std::string as = range.rustc_version.substr(0, range.rustc_version.find(" ("));
    if (kind == kNightly) as += " of " + shown_date(day);
    range.words = words_of(p, g) + " (as " + as + ")";
    out.push_back(std::move(range));
  }
  return out;
}

std::vector<std::vector<bool>> combinations(const std::vector<const Expr*>& selectors,
                                            Minimum floor) {
  Partition p = partition(selectors, {floor});
  for (std::vector<bool>& values : p.groups) values.resize(selectors.size());
  return p.groups;
}

}  // namespace tolvane::ranges
