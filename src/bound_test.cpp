/*
 * Checks how a bound is read from tokens and how versions rank against it. The parsing table wraps
 * each text in parentheses, parses from a cursor over the contents, and compares both the outcome
 * and the tokens left behind. The ordering table holds `partial_cmp` and the two predicates built
 * on it to one expected word per pair. The last test crosses extreme versions with extreme bounds
 * to show that exactly one predicate holds for each pair.
 */
#include "src/bound.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

// The message tells which path a failing case took: the first two come from the parser that was
// chosen, `kBound` from `bound::parse` refusing to choose one.
constexpr const char* kRelease = "expected rustc release number, like 1.31";
constexpr const char* kDate = "expected nightly date, like 2024-09-05";
constexpr const char* kBound =
    "expected rustc release number like 1.85, or nightly date like 2024-09-05";

// The kind goes in front so that a case fails if the text was read as the wrong form.
std::string shown(const Bound& b) {
  return (b.kind == Bound::Kind::Stable ? "release " : "date ") + test::to_string(b);
}

TEST(BoundParse, ADigitLiteralWithADotIsAReleaseOtherwiseADate) {
  struct Case {
    const char* args;
    std::string read;
    // The tokens still in the cursor afterwards, on success and on failure alike. A `kBound`
    // failure consumes nothing, so `x` is still there, while a failed release or date may have
    // taken its literal: `2025.01.01` leaves `. 01`, because the lexer makes `2025.01` one
    // literal.
    const char* rest;
  };
  const Case cases[] = {
      {"1.31", "release 1.31", ""},
      {"1.31.0", "release 1.31.0", ""},
      {"1.31 . 2", "release 1.31.2", ""},
      {"«1.31»", "release 1.31", ""},
      {"2025-01-01", "date 2025-01-01", ""},
      {"2025-1-1", "date 2025-01-01", ""},
      {"«2025»-01-01", "date 2025-01-01", ""},
      {"1.31 x", "release 1.31", "x"},
      {"2025-01-01,", "date 2025-01-01", ","},
      {"1", kDate + std::string(" @ 1"), ""},
      {"2025", kDate + std::string(" @ 2025"), ""},
      {"0x10", kDate + std::string(" @ 0x10"), ""},
      {"1e5", kDate + std::string(" @ 1e5"), ""},
      {"2.0", kRelease + std::string(" @ 2.0"), ""},
      {"1.5e3", kRelease + std::string(" @ 1.5e3"), ""},
      {"2025.01.01", kRelease + std::string(" @ 2025.01.01"), ". 01"},
      {"", kBound + std::string(" @ ()"), ""},
      {"«»", kBound + std::string(" @ «»"), ""},
      {"\"1.31\"", kBound + std::string(" @ \"1.31\""), "\"1.31\""},
      {"'1'", kBound + std::string(" @ '1'"), "'1'"},
      {"b\"1\"", kBound + std::string(" @ b\"1\""), "b\"1\""},
      {"x", kBound + std::string(" @ x"), "x"},
      {"-1", kBound + std::string(" @ -1"), "- 1"},
      {".5", kBound + std::string(" @ .5"), ". 5"},
      {"(1.31)", kBound + std::string(" @ (1.31)"), "(1.31)"},
      {"x, 1.31", kBound + std::string(" @ x, 1.31"), "x , 1.31"},
  };
  for (const Case& c : cases) {
    Source src;
    Group g = src.group("(" + std::string(c.args) + ")");
    Cursor inner(g.stream());
    // `g` is passed as a copy, and `inner` walks the same contents. The fixed day keeps the date
    // in the messages constant.
    Result<Bound> b = bound::parse(g, inner, test::kToday);
    EXPECT_EQ(b.ok() ? shown(b.value()) : src.describe(b), c.read) << c.args;
    EXPECT_EQ(dump(inner.drain()), c.rest) << c.args;
  }
}

Bound release(uint16_t minor, std::optional<uint16_t> patch = std::nullopt) {
  return Bound::stable(Release{minor, Optional<uint16_t>(patch)});
}
Bound date(uint16_t y, uint8_t m, uint8_t d) { return Bound::nightly(Date{y, m, d}); }

// No row expects "none", so an empty ordering shows up as a plain mismatch and is not
// dereferenced.
const char* shown(Optional<Ordering> o) {
  if (!o) return "none";
  return *o == Ordering::Less ? "less" : *o == Ordering::Equal ? "equal" : "greater";
}

TEST(BoundOrder, VersionAgainstBound) {
  using test::beta_v;
  using test::dev_v;
  using test::nightly_v;
  using test::stable_v;
  struct Case {
    Version version;
    Bound bound;
    const char* ordering;
  };
  // Minor decides before patch: 1.35.0 against 1.34.9 is greater although its patch is smaller.
  // Against a date the version number has no say, so stable 1.100.0 is less even than the date
  // 0-0-0, and dev 1.0.0 is greater than 2999-12-31.
  const Case cases[] = {
      // Against a release only (minor, patch) counts, a missing patch being 0.
      {stable_v(34, 0), release(34), "equal"},
      {stable_v(34, 0), release(34, 0), "equal"},
      {stable_v(34, 0), release(34, 1), "less"},
      {stable_v(34, 2), release(34), "greater"},
      {stable_v(34, 2), release(34, 2), "equal"},
      {stable_v(34, 2), release(34, 3), "less"},
      {stable_v(34, 9), release(35), "less"},
      {stable_v(35, 0), release(34, 9), "greater"},
      {stable_v(10, 0), release(9), "greater"},
      {stable_v(100, 0), release(100), "equal"},
      {stable_v(100, 0), release(101), "less"},
      {stable_v(0, 0), release(0), "equal"},
      {stable_v(65535, 65535), release(65535, 65535), "equal"},
      {beta_v(34, 0), release(34), "equal"},
      {nightly_v(34, 0, Date{2025, 1, 1}), release(34), "equal"},
      {nightly_v(10, 0, Date{2025, 1, 1}), release(9), "greater"},
      {dev_v(34, 0), release(34), "equal"},
      {dev_v(34, 0), release(35), "less"},
      // Against a date only the channel, and for a nightly its date, counts.
      {stable_v(100, 0), date(2025, 1, 1), "less"},
      {stable_v(100, 0), date(0, 0, 0), "less"},
      {beta_v(100, 0), date(0, 0, 0), "less"},
      {beta_v(34, 0), date(2016, 1, 1), "less"},
      {nightly_v(34, 0, Date{2025, 1, 1}), date(2025, 1, 1), "equal"},
      {nightly_v(34, 0, Date{2025, 1, 1}), date(2025, 1, 2), "less"},
      {nightly_v(34, 0, Date{2025, 1, 1}), date(2024, 12, 31), "greater"},
      {nightly_v(34, 0, Date{2025, 2, 1}), date(2025, 1, 31), "greater"},
      {nightly_v(34, 0, Date{2026, 1, 1}), date(2025, 12, 31), "greater"},
      {nightly_v(0, 0, Date{2025, 1, 1}), date(2025, 1, 1), "equal"},
      {dev_v(0, 0), date(2999, 12, 31), "greater"},
      {dev_v(0, 0), date(0, 0, 0), "greater"},
  };
  for (const Case& c : cases) {
    std::string pair = test::to_string(c.version) + " vs " + test::to_string(c.bound);
    Optional<Ordering> o = partial_cmp(c.version, c.bound);
    // Both sides are C strings, so this compares their text and not their addresses.
    EXPECT_STREQ(shown(o), c.ordering) << pair;
    // The predicates are derived from the same expected word: `ge` must be true for "equal" and
    // "greater", `lt` for "less" alone.
    EXPECT_EQ(ge(c.version, c.bound), std::string(c.ordering) != "less") << pair;
    EXPECT_EQ(lt(c.version, c.bound), std::string(c.ordering) == "less") << pair;
  }
}

TEST(BoundOrder, ExactlyOneOfGeAndLtHolds) {
  const Version versions[] = {
      test::stable_v(0, 0),
      test::stable_v(34, 2),
      test::stable_v(65535, 65535),
      test::beta_v(34, 0),
      test::beta_v(65535, 0),
      test::nightly_v(34, 0, Date{2025, 1, 1}),
      test::nightly_v(0, 0, Date{0, 0, 0}),
      test::nightly_v(1, 0, Date{2999, 12, 31}),
      test::dev_v(0, 0),
      test::dev_v(65535, 65535),
  };
  // Crossed with the versions above, these give 110 pairs, among them equal ones such as a nightly
  // of 0-0-0 against the date 0-0-0.
  const Bound bounds[] = {
      release(0),       release(0, 0),    release(34),           release(34, 2),
      release(34, 3),   release(65535),   release(65535, 65535), date(0, 0, 0),
      date(2025, 1, 1), date(2025, 1, 2), date(2999, 12, 31),
  };
  for (const Version& v : versions) {
    for (const Bound& b : bounds) {
      EXPECT_TRUE(partial_cmp(v, b).has_value());
      // Two bools differ exactly when one is true and the other false, so this rules out both
      // holding as well as neither.
      EXPECT_NE(ge(v, b), lt(v, b)) << test::to_string(v) << " vs " << test::to_string(b);
    }
  }
}

}  // namespace
}  // namespace tolvane
