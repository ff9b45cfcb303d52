/*
 * Parses selector texts, decides each from a given oldest release and compares the verdict by
 * name. The first table covers the boundaries of versions, channels and calendar dates; the second
 * covers verdicts that follow from release dates, which limit the versions a nightly of a given
 * day can have. The minimum is part of the question: the same selector can vary from one release
 * and be constant from the next.
 */
#include "tools/constancy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/base_ostream.h"
#include "source/lexer.h"
#include "src/expand.h"
#include "testing/lexed.h"

namespace tolvane::constancy {
namespace {

Expr parse(const std::string& text) { return test::selector(text); }

// Verdicts are compared as text so that a failure prints words instead of enum values.
const char* name(Verdict v) {
  switch (v) {
    case Verdict::AlwaysTrue:
      return "always-true";
    case Verdict::AlwaysFalse:
      return "always-false";
    case Verdict::Varies:
      return "varies";
  }
  // Reached only by a value outside the enumerators. Without a `default` above, compilers can warn
  // when a new verdict has no name.
  return "?";
}

// Rows come in neighbouring pairs, one on each side of an edge. From 1.40.0, `since(1.40)` is
// constant, but `since(1.40.1)` varies because 1.40.0 itself fails it. `stable(1.0)` covers every
// patch, so with `since(1.1)` it leaves no gap, whereas `stable(1.0.0)` leaves out 1.0.1.
// `since(0-0-0)` varies although every nightly meets it, so the difference comes from the other
// channels. At 65535, stepping to the next number would wrap to 0 in sixteen bits.
TEST(Constancy, DecidesAtTheEdges) {
  struct Case {
    const char* selector;
    // Minor, then patch: {40, 3} means 1.40.3 and everything newer.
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
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two `const char*` would compare
    // addresses.
    EXPECT_STREQ(name(decide(e, c.minimum)), c.expected)
        << c.selector << " from 1." << c.minimum.minor << '.' << c.minimum.patch;
  }
}

// A version's nightlies are allowed a week of slack at both ends. For 1.97 the earliest is
// 2026-04-09, a week before 1.95 comes out, so `before(2026-04-09)` excludes them all and
// `before(2026-04-10)` lets one in. Likewise 2026-04-23, a week after that release, is the last
// day a nightly can still be older than 1.97.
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
    // The minimum is printed because a selector can appear twice: `nightly(2014-12-01)` varies
    // from 1.0 and is constant from 1.1.
    EXPECT_STREQ(name(decide(e, c.minimum)), c.expected)
        << c.selector << " from 1." << c.minimum.minor << '.' << c.minimum.patch;
  }
}

}  // namespace
}  // namespace tolvane::constancy
