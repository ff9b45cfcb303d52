#include "tools/constancy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/base_ostream.h"
#include "source/lexer.h"
#include "src/expand.h"

namespace tolvane::constancy {
namespace {

Expr parse(const std::string& text) {
  lexer::SourceMap map;
  Result<TokenStream> tokens = lexer::lex(map, map.add_file("selector", text));
  EXPECT_TRUE(tokens.ok()) << text;
  Result<Expr> e = expand::read_cfg_input(tokens.take(), time::Today::fixed(Date{2025, 2, 25}));
  EXPECT_TRUE(e.ok()) << text << ": " << e.error().msg;
  return e.take();
}

const char* name(Verdict v) {
  switch (v) {
    case Verdict::AlwaysTrue:
      return "always-true";
    case Verdict::AlwaysFalse:
      return "always-false";
    case Verdict::Varies:
      return "varies";
  }
  return "?";
}

TEST(Constancy, DecidesAtTheEdges) {
  struct Case {
    const char* selector;
    Minimum minimum;
    const char* expected;
  } cases[] = {
      {"since(1.40)", {40, 0}, "always-true"},
      {"since(1.40.0)", {40, 0}, "always-true"},
      {"since(1.39)", {40, 0}, "always-true"},
      {"since(1.40.1)", {40, 0}, "varies"},
      {"since(1.41)", {40, 0}, "varies"},
      {"before(1.40)", {40, 0}, "always-false"},
      {"before(1.40.1)", {40, 0}, "varies"},
      {"not(since(1.39))", {40, 0}, "always-false"},
      {"stable(1.40)", {40, 0}, "varies"},
      {"stable(1.39)", {40, 0}, "always-false"},
      {"stable(1.40.2)", {40, 3}, "always-false"},
      {"stable(1.40.3)", {40, 3}, "varies"},
      {"before(1.40.3)", {40, 3}, "always-false"},
      {"since(1.40.3)", {40, 3}, "always-true"},
      {"all(stable(1.40), before(1.41))", {40, 0}, "varies"},
      {"all(stable(1.39), since(1.40))", {0, 0}, "always-false"},
      {"any(stable(1.40), before(1.41))", {41, 0}, "always-false"},
      {"any(stable(1.41), before(1.41))", {41, 0}, "varies"},
      {"stable", {0, 0}, "varies"},
      {"beta", {40, 0}, "varies"},
      {"nightly", {40, 0}, "varies"},
      {"any(stable, beta, nightly)", {40, 0}, "always-true"},
      {"all(stable, beta)", {0, 0}, "always-false"},
      {"any()", {40, 0}, "always-false"},
      {"all()", {40, 0}, "always-true"},
      {"not(any())", {40, 0}, "always-true"},
      {"since(2025-01-01)", {40, 0}, "varies"},
      {"before(2025-01-01)", {40, 0}, "varies"},
      {"any(since(2025-01-01), before(2025-01-01))", {40, 0}, "always-true"},
      {"all(nightly(2025-01-01), nightly(2025-01-02))", {40, 0}, "always-false"},
      {"any(not(nightly(2025-01-01)), since(2025-01-01))", {40, 0}, "always-true"},
      // Only the nightly of that very date is at or after one day and before the next.
      {"all(since(2025-01-01), before(2025-01-02))", {0, 0}, "varies"},
      {"all(since(2025-01-01), before(2025-01-02), not(nightly(2025-01-01)))",
       {0, 0},
       "always-false"},
      // No calendar date lies between the 31st of January and the 1st of February.
      {"all(since(2025-01-31), before(2025-02-01), not(nightly(2025-01-31)), nightly)",
       {0, 0},
       "always-false"},
      // Nor between 2025-02-28 and 2025-02-31, which selectors accept; but in a leap year one does.
      {"all(since(2025-02-28), before(2025-02-31), not(nightly(2025-02-28)), nightly)",
       {0, 0},
       "always-false"},
      {"all(since(2024-02-28), before(2024-02-31), not(nightly(2024-02-28)), nightly)",
       {0, 0},
       "varies"},
      {"nightly(2025-02-30)", {0, 0}, "always-false"},
      {"not(nightly(2025-00-00))", {0, 0}, "always-true"},
      {"since(0-0-0)", {0, 0}, "varies"},
      {"any(stable, beta, since(0-1-1))", {0, 0}, "always-true"},
      {"stable(1.65535)", {65535, 0}, "varies"},
      {"since(1.65535.65535)", {65535, 65535}, "always-true"},
      {"before(1.65535.65535)", {65535, 65534}, "varies"},
      {"since(1.0)", {0, 0}, "always-true"},
      {"any(beta, nightly, stable(1.0), since(1.0.1))", {0, 0}, "always-true"},
      {"any(beta, nightly, stable(1.0), since(1.1))", {0, 0}, "always-true"},
      {"any(beta, nightly, stable(1.0.0), since(1.1))", {0, 0}, "varies"},
      {"any(beta, nightly, stable(1.0.0), since(1.0.1))", {0, 0}, "always-true"},
  };
  for (const Case& c : cases) {
    Expr e = parse(c.selector);
    EXPECT_STREQ(name(decide(e, c.minimum)), c.expected)
        << c.selector << " from 1." << c.minimum.minor << '.' << c.minimum.patch;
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
std::vector<Version> grid(Minimum minimum) {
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

TEST(Constancy, KnowsTheReleaseTrain) {
  struct Case {
    const char* selector;
    Minimum minimum;
    const char* expected;
  } cases[] = {
      // 1.56 came out on 2021-10-21; 1.54 on 2021-07-29, a week before which its nightlies may
      // begin.
      {"nightly(2019-01-01)", {56, 0}, "always-false"},
      {"any(stable, beta, since(2019-01-01))", {56, 0}, "always-true"},
      {"nightly(2021-07-21)", {56, 0}, "always-false"},
      {"nightly(2021-07-22)", {56, 0}, "varies"},
      {"any(stable, beta, since(2021-07-22))", {56, 0}, "always-true"},
      {"any(stable, beta, since(2021-07-23))", {56, 0}, "varies"},
      // The nightlies of 1.97: 1.95 comes out on 2026-04-16 and 1.96 on 2026-05-28.
      {"all(nightly, since(1.97), before(2026-04-09))", {0, 0}, "always-false"},
      {"all(nightly, since(1.97), before(2026-04-10))", {0, 0}, "varies"},
      {"all(before(1.97), nightly(2026-04-23))", {0, 0}, "varies"},
      {"all(before(1.97), nightly(2026-04-24))", {0, 0}, "always-false"},
      {"all(nightly(2026-05-01), before(1.97))", {0, 0}, "always-false"},
      {"all(nightly(2026-05-01), since(1.98))", {0, 0}, "always-false"},
      {"all(nightly(2026-05-01), since(1.97), before(1.98))", {0, 0}, "varies"},
      // Dates newer than every release are nightlies of versions yet to come.
      {"nightly(2999-12-31)", {56, 0}, "varies"},
      {"all(nightly(2999-12-31), before(1.60))", {56, 0}, "always-false"},
      // 1.0's nightlies reach back without limit.
      {"nightly(2014-12-01)", {0, 0}, "varies"},
      {"nightly(2014-12-01)", {1, 0}, "always-false"},
  };
  for (const Case& c : cases) {
    Expr e = parse(c.selector);
    EXPECT_STREQ(name(decide(e, c.minimum)), c.expected)
        << c.selector << " from 1." << c.minimum.minor << '.' << c.minimum.patch;
  }
}

TEST(Constancy, AgreesWithBruteForce) {
  std::vector<Version> grids[7][4];
  for (uint16_t minor = 38; minor < 45; ++minor) {
    for (uint16_t patch = 0; patch < 4; ++patch) grids[minor - 38][patch] = grid({minor, patch});
  }
  Generator gen(20250101);
  int constant = 0;
  for (int i = 0; i < 20000; ++i) {
    Minimum minimum{uint16_t(38 + gen.below(7)), uint16_t(gen.below(4))};
    gen.base = minimum.minor;
    std::string text = gen.selector(3);
    Expr e = parse(text);
    bool seen_true = false;
    bool seen_false = false;
    for (const Version& v : grids[minimum.minor - 38][minimum.patch]) {
      (e.eval(v) ? seen_true : seen_false) = true;
    }
    Verdict expected = seen_true && seen_false ? Verdict::Varies
                       : seen_true             ? Verdict::AlwaysTrue
                                               : Verdict::AlwaysFalse;
    EXPECT_STREQ(name(decide(e, minimum)), name(expected))
        << text << " from 1." << minimum.minor << '.' << minimum.patch;
    constant += expected != Verdict::Varies;
  }
  // The generator must produce constant selectors too, or the comparison proves little.
  EXPECT_GT(constant, 2000);
}

}  // namespace
}  // namespace tolvane::constancy
