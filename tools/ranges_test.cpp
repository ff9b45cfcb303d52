#include "tools/ranges.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/base_ostream.h"
#include "source/lexer.h"
#include "src/expand.h"
#include "src/version_text.h"
#include "testing/lexed.h"

namespace tolvane::ranges {
namespace {

Expr parse(const std::string& text) { return test::selector(text); }

// Keeps the order of `texts`: the last test pairs `exprs[i]` with `c.selectors[i]` and with
// `values[i]`.
std::vector<Expr> parse_all(const std::vector<std::string>& texts) {
  std::vector<Expr> out;
  for (const std::string& t : texts) out.push_back(parse(t));
  return out;
}

// The pointers lead into `exprs`, so that vector must stay alive and must not grow while they are
// in use; the tests hold it in a local for this.
std::vector<const Expr*> pointers(const std::vector<Expr>& exprs) {
  std::vector<const Expr*> out;
  for (const Expr& e : exprs) out.push_back(&e);
  return out;
}

// Five days after the 1.85.0 of 2025-02-20, so a range with no upper end is checked as 1.85.0. A
// date before that release, or after a later one, would change the expected texts below.
constexpr Date kToday{2025, 2, 25};

// Each range as "words | rustc --version | lowest", one a line.
std::string dump(const std::vector<Range>& ranges) {
  // `values` is not printed, so wrong values under the right words go unnoticed here; the last
  // test compares those.
  std::string out;
  for (const Range& r : ranges) {
    out += r.words + " | " + r.rustc_version + " | " + to_string(r.lowest) + "\n";
  }
  return out;
}

TEST(Ranges, InWordsWithTheirCompiler) {
  struct Case {
    std::vector<std::string> selectors;
    Minimum floor;
    const char* expected;
  } cases[] = {
      {{},
       {56, 0},
       "stable 1.56 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.56.0\n"},
      {{"since(1.60)", "before(1.60)"},
       {56, 0},
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.60.0\n"},
      // A bound newer than today's stable is checked as its own release.
      {{"since(1.90)"},
       {70, 0},
       "stable 1.70 to 1.89 (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.70.0\n"
       "stable 1.90 on (as rustc 1.90.0) | rustc 1.90.0 (000000000 2025-09-18) | 1.90.0\n"},
      // Betas and development builds that are not in the range of their release are named, as
      // nightlies are.
      {{"stable(1.60)", "stable(1.61.1)"},
       {56, 0},
       "stable 1.56 to 1.59, 1.61.0, 1.61.2 on, beta 1.60, 1.61.1, nightly 2022-01-06 to "
       "2022-04-14, dev 1.60, 1.61.1 (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | "
       "1.56.0\n"
       "stable 1.60 (as rustc 1.60.0) | rustc 1.60.0 (000000000 2022-04-07) | 1.60.0\n"
       "stable 1.61.1 (as rustc 1.61.1) | rustc 1.61.1 (000000000 2022-05-19) | 1.61.1\n"},
      // The gates of the check fixture: a development build of 1.56 to 1.64 is newer than
      // every nightly date, a combination no nightly of those versions gives.
      {{"before(1.60)", "since(1.60)", "before(1.65)", "since(1.65)",
        "all(nightly, since(2024-05-02))", "not(all(nightly, since(2024-05-02)))"},
       {56, 0},
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 to 1.64 (as rustc 1.64.0) | rustc 1.64.0 (000000000 2022-09-22) | 1.60.0\n"
       "stable 1.65 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.65.0\n"
       "nightly from 2024-05-02, dev 1.65 on (as rustc 1.80.0-nightly of 2024-05-02) | rustc "
       "1.80.0-nightly (000000000 2024-05-01) | 1.80.0\n"
       "dev 1.56 to 1.59 (as rustc 1.59.0-dev) | rustc 1.59.0-dev | 1.56.0\n"
       "dev 1.60 to 1.64 (as rustc 1.64.0-dev) | rustc 1.64.0-dev | 1.60.0\n"},
      // Nightlies apart from their releases: of 1.56 to 1.59, then of the later ones.
      {{"nightly", "since(1.60)"},
       {56, 0},
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.60.0\n"
       "nightly 2021-07-22 to 2022-01-20, dev 1.56 to 1.59 (as rustc 1.56.0-nightly of "
       "2021-07-29) | rustc 1.56.0-nightly (000000000 2021-07-28) | 1.56.0\n"
       "nightly from 2022-01-06, dev 1.60 on (as rustc 1.60.0-nightly of 2022-01-13) | rustc "
       "1.60.0-nightly (000000000 2022-01-12) | 1.60.0\n"},
      // Before 1.2 as after: the nightlies of 1.1 begin with 1.0's betas, those of 1.0 reach back
      // to the first day a date can name.
      {{"nightly"},
       {1, 0},
       "stable 1.1 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.1.0\n"
       "nightly from 2015-03-26, dev 1.1 on (as rustc 1.1.0-nightly of 2015-04-02) | rustc "
       "1.1.0-nightly (000000000 2015-04-01) | 1.1.0\n"},
      {{"nightly"},
       {0, 0},
       "stable 1.0 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.0.0\n"
       "nightly from 0000-01-01, dev 1.0 on (as rustc 1.0.0-nightly of 2015-02-19) | rustc "
       "1.0.0-nightly (000000000 2015-02-18) | 1.0.0\n"},
      // A range of nightlies is checked as the nightly of its first day on which the train gives
      // a version of it: 1.56's nightlies begin with 1.54's release on 2021-07-29, though one may
      // be dated from 2021-07-22.
      {{"since(2021-07-26)"},
       {56, 0},
       "stable 1.56 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.56.0\n"
       "nightly from 2021-07-26, dev 1.56 on (as rustc 1.56.0-nightly of 2021-07-29) | rustc "
       "1.56.0-nightly (000000000 2021-07-28) | 1.56.0\n"},
      {{"nightly(2024-01-01)"},
       {56, 0},
       "stable 1.56 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.56.0\n"
       "nightly 2024-01-01 (as rustc 1.77.0-nightly of 2024-01-01) | rustc 1.77.0-nightly "
       "(000000000 2023-12-31) | 1.77.0\n"},
      {{"beta", "since(2025-01-01)"},
       {80, 0},
       "stable 1.80 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.80.0\n"
       "beta 1.80 on (as rustc 1.86.0-beta.1) | rustc 1.86.0-beta.1 (000000000 2025-02-20) | "
       "1.80.0\n"
       "nightly from 2025-01-01, dev 1.80 on (as rustc 1.85.0-nightly of 2025-01-01) | rustc "
       "1.85.0-nightly (000000000 2024-12-31) | 1.85.0\n"},
  };
  for (const Case& c : cases) {
    std::vector<Expr> exprs = parse_all(c.selectors);
    EXPECT_EQ(dump(compute(pointers(exprs), {c.floor}, kToday)), c.expected)
        << (c.selectors.empty() ? "none" : c.selectors[0]);
  }
}

// Every floor splits the ranges: each is inside or outside each package's support.
TEST(Ranges, EachFloorSplits) {
  std::vector<Expr> exprs = parse_all({"since(1.80)"});
  // The floors are given out of order, yet the ranges start at 1.56. `since(1.80)` is false on
  // both 1.56 to 1.69 and 1.70 to 1.79; only the floor 1.70 keeps them apart, so with several
  // floors two ranges may have equal values.
  EXPECT_EQ(dump(compute(pointers(exprs), {{70, 0}, {56, 0}}, kToday)),
            "stable 1.56 to 1.69 (as rustc 1.69.0) | rustc 1.69.0 (000000000 2023-04-20) | 1.56.0\n"
            "stable 1.70 to 1.79 (as rustc 1.79.0) | rustc 1.79.0 (000000000 2024-06-13) | 1.70.0\n"
            "stable 1.80 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.80.0\n");
}

// A stable range that holds the running compiler is checked as it, with its own line; the other
// ranges, and every range for a running compiler that is not stable or in none, as before.
TEST(Ranges, TheRunningCompilerWhereItLies) {
  std::vector<Expr> exprs = parse_all({"since(1.60)"});
  struct Case {
    const char* running;
    const char* expected;
  } cases[] = {
      {"rustc 1.95.0 (f2d3ce0bd 2026-03-21)",
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.95.0) | rustc 1.95.0 (f2d3ce0bd 2026-03-21) | 1.60.0\n"},
      {"rustc 1.58.1 (db9d1b20b 2022-01-20)",
       "stable 1.56 to 1.59 (as rustc 1.58.1) | rustc 1.58.1 (db9d1b20b 2022-01-20) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.60.0\n"},
      {"rustc 1.97.0-nightly (e50aa6fba 2026-05-19)",
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.60.0\n"},
      {"rustc 1.40.0 (73528e339 2019-12-16)",
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.60.0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dump(compute(pointers(exprs), {{56, 0}}, kToday, c.running)), c.expected)
        << c.running;
  }
}

// A small generator of selectors over few releases (around the minimum it is given) and few
// dates, so that random ones often turn out constant, and often only just.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}

  uint16_t base = 5;

  uint32_t below(uint32_t n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return uint32_t(state_ >> 33) % n;
  }

  std::string release() {
    std::string r = "1." + std::to_string(base - 1 + below(4));
    if (below(2)) r += "." + std::to_string(below(3));
    return r;
  }
  std::string date() {
    static const char* const kDates[] = {"2020-01-30", "2020-01-31", "2020-02-01", "2020-02-02",
                                         "2020-02-29", "2020-02-30", "2020-00-00", "2020-01-00"};
    return kDates[below(std::size(kDates) - (below(4) == 0 ? 0 : 2))];
  }
  std::string selector(int depth) {
    switch (below(depth > 0 ? 11 : 8)) {
      case 0:
        return "stable";
      case 1:
        return "beta";
      case 2:
        return "nightly";
      case 3:
        return "nightly(" + date() + ")";
      case 4:
        return "stable(" + release() + ")";
      case 5:
      case 6:
        return std::string(below(2) ? "since(" : "before(") + (below(3) ? release() : date()) + ")";
      case 7:
        return "since(" + release() + ")";
      case 8:
        return "not(" + selector(depth - 1) + ")";
      default: {
        std::string s = below(2) ? "any(" : "all(";
        uint32_t n = below(4);
        for (uint32_t i = 0; i < n; ++i) s += (i ? ", " : "") + selector(depth - 1);
        return s + ")";
      }
    }
  }

 private:
  uint64_t state_;
};

// The release train counted out day by day: 1.N comes out 6N weeks after 2015-05-14, and a
// nightly of 1.N is dated from a week before the release of 1.(N-2) to a week after that of
// 1.(N-1), both included (1.0's without a first day).
Date plus_days(Date d, int n) {
  for (int i = 0; i < n; ++i) d = date::next_day(d);
  return d;
}
Date minus_days(Date d, int n) {
  for (int i = 0; i < n; ++i) {
    Date back{d.year, d.month, uint8_t(d.day - 1)};
    if (d.day == 1) {
      uint8_t month = d.month == 1 ? 12 : uint8_t(d.month - 1);
      auto year = uint16_t(d.month == 1 ? d.year - 1 : d.year);
      back = Date{year, month, uint8_t(date::days_in_month(year, month))};
    }
    d = back;
  }
  return d;
}
struct Window {
  Date first;
  Date last;
  bool open_start;
};
Window train_window(uint16_t minor) {
  int from = 42 * (minor - 2) - 7;
  Date e{2015, 5, 14};
  return Window{from >= 0 ? plus_days(e, from) : minus_days(e, -from),
                plus_days(e, 42 * (minor - 1) + 7), minor == 0};
}
bool on_the_train(const Window& w, Date d) {
  return (w.open_start || !(d < w.first)) && !(w.last < d);
}

// Every compiler of a grid dense enough around the generator's releases and dates to meet every
// cell of every partition they can make, far ends included: the releases of early 2020 and the
// weeks around them, where the nightlies of 1.42, 1.43 and 1.44 begin and end, and 1.60 of 2022
// for the versions no generated selector names.
std::vector<Version> grid(Minimum minimum,
                          const std::vector<std::pair<uint16_t, uint16_t>>& numbers,
                          const std::vector<Date>& dates) {
  std::vector<Version> out;
  for (auto [minor, patch] : numbers) {
    if (minor < minimum.minor || (minor == minimum.minor && patch < minimum.patch)) continue;
    for (Channel c : {Channel::stable(), Channel::beta(), Channel::dev()}) {
      out.push_back(Version{minor, patch, c});
    }
    // The generator's dates, and the first and last days of this version's nightlies, so that
    // every run of days it can tell apart meets the grid wherever such nightlies can fall.
    Window w = train_window(minor);
    std::vector<Date> these = dates;
    these.insert(these.end(), {w.first, date::next_day(w.first), w.last, minus_days(w.last, 1)});
    for (Date d : these) {
      if (on_the_train(w, d)) out.push_back(Version{minor, patch, Channel::nightly(d)});
    }
  }
  return out;
}

// The generator's grid.
std::vector<Version> generator_grid(Minimum minimum) {
  std::vector<Date> dates{Date{0, 1, 1}, Date{2015, 1, 1}, Date{2019, 12, 31}, Date{2020, 1, 1},
                          Date{2022, 1, 1}};
  for (Date d = Date{2020, 1, 10}; d < Date{2020, 3, 25}; d = date::next_day(d)) {
    dates.push_back(d);
  }
  std::vector<std::pair<uint16_t, uint16_t>> numbers;
  for (uint16_t minor = 0; minor <= 2; ++minor) numbers.push_back({minor, 0});
  for (uint16_t minor = 36; minor <= 47; ++minor) {
    for (uint16_t patch : {0, 1, 2, 3, 65535}) numbers.push_back({minor, patch});
  }
  numbers.push_back({60, 0});
  return grid(minimum, numbers, dates);
}

// The combinations of the selectors' values over `compilers`.
std::set<std::vector<bool>> counted(const std::vector<Expr>& exprs,
                                    const std::vector<Version>& compilers) {
  std::set<std::vector<bool>> out;
  for (const Version& v : compilers) {
    std::vector<bool> values;
    for (const Expr& e : exprs) values.push_back(e.eval(v));
    out.insert(values);
  }
  return out;
}

std::set<std::vector<bool>> combined(const std::vector<Expr>& exprs, Minimum floor) {
  std::set<std::vector<bool>> out;
  for (const std::vector<bool>& values : combinations(pointers(exprs), floor)) {
    EXPECT_TRUE(out.insert(values).second) << "a combination twice";
  }
  return out;
}

// Sets of gates as packages write them, from 1.56 or 1.60.3 on.
struct Gates {
  std::vector<std::string> selectors;
  Minimum floor;
};
const Gates kGates[] = {
    {{"before(1.60)", "since(1.65)", "all(nightly, since(2024-05-02))", "beta"}, {56, 0}},
    {{"stable(1.70)", "nightly(2023-05-01)", "before(2023-06-01)", "since(1.71.2)"}, {60, 3}},
    {{"any(stable, before(2022-01-01))", "not(since(1.62))", "nightly(2025-02-31)"}, {56, 0}},
    {{"all(since(1.58), before(1.58.1))", "since(2021-07-23)", "stable(1.57.0)"}, {56, 0}},
};

// The ranges are exactly the combinations that the supported compilers give, counted one by one:
// every version those gates name and those around them, each nightly of every day it can be
// dated from 2021 to 2025.
TEST(Ranges, AgreeWithTheCompilersCountedDayByDay) {
  std::vector<Date> days;
  for (Date d = Date{2021, 1, 1}; d < Date{2026, 1, 1}; d = date::next_day(d)) days.push_back(d);
  std::vector<std::pair<uint16_t, uint16_t>> numbers;
  for (uint16_t minor = 56; minor <= 90; ++minor) {
    for (uint16_t patch : {0, 1, 2, 3, 4, 65535}) numbers.push_back({minor, patch});
  }
  numbers.insert(numbers.end(), {{100, 0}, {65535, 0}, {65535, 65535}});
  for (const Gates& c : kGates) {
    std::vector<Expr> exprs = parse_all(c.selectors);
    EXPECT_EQ(combined(exprs, c.floor), counted(exprs, grid(c.floor, numbers, days)))
        << c.selectors[0];
  }
}

// The same for generated sets of one to three gates, which are often constant, and often only
// just.
TEST(Ranges, AgreeWithTheCompilersOfAGrid) {
  std::vector<Version> grids[7][4];
  for (uint16_t minor = 38; minor < 45; ++minor) {
    for (uint16_t patch = 0; patch < 4; ++patch) {
      grids[minor - 38][patch] = generator_grid({minor, patch});
    }
  }
  Generator gen(20250101);
  int constant = 0;
  for (int i = 0; i < 20000; ++i) {
    Minimum minimum{uint16_t(38 + gen.below(7)), uint16_t(gen.below(4))};
    gen.base = minimum.minor;
    std::vector<std::string> texts(1 + gen.below(3));
    for (std::string& t : texts) t = gen.selector(3);
    std::vector<Expr> exprs = parse_all(texts);
    std::set<std::vector<bool>> expected = counted(exprs, grids[minimum.minor - 38][minimum.patch]);
    std::string all;
    for (const std::string& t : texts) all += t + "; ";
    EXPECT_EQ(combined(exprs, minimum), expected)
        << all << "from 1." << minimum.minor << '.' << minimum.patch;
    for (size_t k = 0; k < texts.size(); ++k) {
      std::set<bool> seen;
      for (const std::vector<bool>& values : expected) seen.insert(values[k]);
      constant += seen.size() == 1;
    }
  }
  // The generator must produce constant selectors too, or the comparison proves little.
  EXPECT_GT(constant, 6000);
}

// Each range's compiler, read as the plug-in reads it, has the range's values: of the gates
// above, of the generator's, and at the ends of the train and of the dates.
TEST(Ranges, CheckedAsACompilerOfTheirOwn) {
  std::vector<Gates> cases(std::begin(kGates), std::end(kGates));
  cases.push_back({{"nightly(2015-02-19)", "since(2015-02-20)"}, {0, 0}});
  cases.push_back({{"nightly(2015-02-18)", "stable(1.0)", "before(1.1)"}, {0, 0}});
  cases.push_back({{"since(1.65535.65535)", "nightly", "before(2999-12-31)"}, {65535, 0}});
  cases.push_back({{"nightly(2999-12-31)", "since(2999-12-31)", "nightly(2025-02-31)"}, {56, 0}});
  Generator gen(20270103);
  for (int i = 0; i < 2000; ++i) {
    Minimum minimum{uint16_t(38 + gen.below(7)), uint16_t(gen.below(4))};
    gen.base = minimum.minor;
    std::vector<std::string> texts(1 + gen.below(4));
    for (std::string& t : texts) t = gen.selector(3);
    cases.push_back({texts, minimum});
  }
  for (const Gates& c : cases) {
    std::vector<Expr> exprs = parse_all(c.selectors);
    for (const Range& r : compute(pointers(exprs), {c.floor}, kToday)) {
      Optional<Version> v = version::parse_rustc_version(StrView(r.rustc_version));
      ASSERT_TRUE(v.has_value()) << r.rustc_version;
      for (size_t i = 0; i < exprs.size(); ++i) {
        EXPECT_EQ(exprs[i].eval(*v), r.values[i]) << r.words << ": " << c.selectors[i];
      }
    }
  }
}

}  // namespace
}  // namespace tolvane::ranges
