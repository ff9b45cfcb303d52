#include "tools/ranges.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/base_ostream.h"
#include "source/lexer.h"
#include "src/expand.h"
#include "src/version_text.h"

namespace tolvane::ranges {
namespace {

Expr parse(const std::string& text) {
  lexer::SourceMap map;
  Result<TokenStream> tokens = lexer::lex(map, map.add_file("selector", text));
  EXPECT_TRUE(tokens.ok()) << text;
  Result<Expr> e = expand::read_cfg_input(tokens.take(), time::Today::fixed(Date{2025, 2, 25}));
  EXPECT_TRUE(e.ok()) << text << ": " << e.error().msg;
  return e.take();
}

std::vector<Expr> parse_all(const std::vector<std::string>& texts) {
  std::vector<Expr> out;
  for (const std::string& t : texts) out.push_back(parse(t));
  return out;
}

std::vector<const Expr*> pointers(const std::vector<Expr>& exprs) {
  std::vector<const Expr*> out;
  for (const Expr& e : exprs) out.push_back(&e);
  return out;
}

constexpr Date kToday{2025, 2, 25};

// Each range as "words | rustc --version | lowest", one a line.
std::string dump(const std::vector<Range>& ranges) {
  std::string out;
  for (const Range& r : ranges) {
    out += r.words + " | " + r.rustc_version + " | " + to_string(r.lowest) + "\n";
  }
  return out;
}

TEST(Ranges, InWordsWithTheirCompiler) {
  struct Case {
    std::vector<std::string> selectors;
    constancy::Minimum floor;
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
      {{"stable(1.60)", "stable(1.61.1)"},
       {56, 0},
       "stable 1.56 to 1.59, 1.61.0, 1.61.2 on, beta 1.60, 1.61.1, nightly 2022-01-06 to "
       "2022-04-14 (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.56.0\n"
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
       "nightly from 2024-05-02 (as rustc 1.80.0-nightly of 2024-05-02) | rustc 1.80.0-nightly "
       "(000000000 2024-05-01) | 1.80.0\n"
       "dev 1.56 to 1.59 (as rustc 1.59.0-dev) | rustc 1.59.0-dev | 1.56.0\n"
       "dev 1.60 to 1.64 (as rustc 1.64.0-dev) | rustc 1.64.0-dev | 1.60.0\n"},
      // Nightlies apart from their releases: of 1.56 to 1.59, then of the later ones.
      {{"nightly", "since(1.60)"},
       {56, 0},
       "stable 1.56 to 1.59 (as rustc 1.59.0) | rustc 1.59.0 (000000000 2022-02-24) | 1.56.0\n"
       "stable 1.60 on (as rustc 1.85.0) | rustc 1.85.0 (000000000 2025-02-20) | 1.60.0\n"
       "nightly 2021-07-22 to 2022-01-20 (as rustc 1.56.0-nightly of 2021-07-29) | rustc "
       "1.56.0-nightly (000000000 2021-07-28) | 1.56.0\n"
       "nightly from 2022-01-06 (as rustc 1.60.0-nightly of 2022-01-13) | rustc 1.60.0-nightly "
       "(000000000 2022-01-12) | 1.60.0\n"},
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
       "nightly from 2025-01-01 (as rustc 1.85.0-nightly of 2025-01-01) | rustc 1.85.0-nightly "
       "(000000000 2024-12-31) | 1.85.0\n"},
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

// The ranges are exactly the combinations the audit's model of the supported compilers gives,
// and each range's compiler, read as the plug-in reads it, has the range's values.
TEST(Ranges, AgreeWithTheSupportedCompilers) {
  struct Case {
    std::vector<std::string> selectors;
    constancy::Minimum floor;
  } cases[] = {
      {{"before(1.60)", "since(1.65)", "all(nightly, since(2024-05-02))", "beta"}, {56, 0}},
      {{"stable(1.70)", "nightly(2023-05-01)", "before(2023-06-01)", "since(1.71.2)"}, {60, 3}},
      {{"any(stable, before(2022-01-01))", "not(since(1.62))", "nightly(2025-02-31)"}, {56, 0}},
      {{"all(since(1.58), before(1.58.1))", "since(2021-07-23)", "stable(1.57.0)"}, {56, 0}},
  };
  for (const Case& c : cases) {
    std::vector<Expr> exprs = parse_all(c.selectors);
    std::vector<Range> ranges = compute(pointers(exprs), {c.floor}, kToday);
    std::set<std::vector<bool>> got;
    for (const Range& r : ranges) {
      EXPECT_TRUE(got.insert(r.values).second) << c.selectors[0] << ": twice: " << r.words;
      Optional<Version> v = version::parse_rustc_version(StrView(r.rustc_version));
      ASSERT_TRUE(v.has_value()) << r.rustc_version;
      for (size_t i = 0; i < exprs.size(); ++i) {
        EXPECT_EQ(exprs[i].eval(*v), r.values[i]) << r.words << ": " << c.selectors[i];
      }
    }
    Expr any = Expr::of(Expr::Kind::Any);
    for (const std::string& s : c.selectors) any.list.push_back(parse(s));
    std::set<std::vector<bool>> want;
    for (const Version& v : constancy::representatives(any, c.floor)) {
      std::vector<bool> values;
      for (const Expr& e : exprs) values.push_back(e.eval(v));
      want.insert(values);
    }
    EXPECT_EQ(got, want) << c.selectors[0];
  }
}

}  // namespace
}  // namespace tolvane::ranges
