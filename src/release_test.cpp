#include "src/release.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::Source;

constexpr const char* kRelease = "expected rustc release number, like 1.31";

// Reads a release from the contents of `(<args>)` and renders the release or the error, and
// what the reader left in the cursor.
struct Outcome {
  std::string read;
  std::string rest;
};

Outcome read_release(const std::string& args) {
  Source src;
  Group g = src.group("(" + args + ")");
  Cursor inner(g.stream());
  Result<Release> r = release::parse(g, inner);
  return Outcome{r.ok() ? test::to_string(r.value()) : src.describe(r),
                 std::string(dump(inner.drain()))};
}

TEST(ReleaseParse, ReadsMinorAndOptionalPatch) {
  struct Case {
    const char* args;
    const char* read;
    const char* rest;
  };
  const Case cases[] = {
      {"1.31", "1.31", ""},
      {"1.31.0", "1.31.0", ""},
      {"1.0", "1.0", ""},
      {"1.031", "1.31", ""},
      {"1.31.00", "1.31.0", ""},
      {"1.31.007", "1.31.7", ""},
      {"1.65535", "1.65535", ""},
      {"1.65535.65535", "1.65535.65535", ""},
      {"1.000000000000000000031", "1.31", ""},
      // Spacing around the dot is not looked at.
      {"1.31 . 0", "1.31.0", ""},
      {"«1.31» «.» «0»", "1.31.0", ""},
      // What follows the release is the caller's.
      {"1.31 0", "1.31", "0"},
      {"1.31,", "1.31", ","},
      {"1.31.0 x", "1.31.0", "x"},
  };
  for (const Case& c : cases) {
    Outcome o = read_release(c.args);
    EXPECT_EQ(o.read, c.read) << c.args;
    EXPECT_EQ(o.rest, c.rest) << c.args;
  }
}

TEST(ReleaseParse, EveryMisfitGivesTheOneMessageOverTheGroup) {
  struct Case {
    const char* args;
    // The text the error covers: the first to the last tree inside the group.
    const char* covered;
  };
  const Case cases[] = {
      {"", "()"},
      {"2.0", "2.0"},
      {"10.5", "10.5"},
      {"1.", "1."},
      {"1", "1"},
      {"1.5e3", "1.5e3"},
      {"1.31f32", "1.31f32"},
      {"1.3_1", "1.3_1"},
      {"1.0x1F", "1.0x1F"},
      {"\"1.31\"", "\"1.31\""},
      {"1.31 . x", "1.31 . x"},
      {"1.31 .", "1.31 ."},
      {"1.31.1.2", "1.31.1.2"},
      {"1.31.1a", "1.31.1a"},
      {"1.65536", "1.65536"},
      {"1.31.65536", "1.31.65536"},
      {"1.99999999999", "1.99999999999"},
      {"x", "x"},
      {"(1.31)", "(1.31)"},
      {"-1.31", "-1.31"},
      {"1.-5", "1.-5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_release(c.args).read, std::string(kRelease) + " @ " + c.covered) << c.args;
  }
}

TEST(ReleaseParse, TryParseCarriesNoMessage) {
  Source src;
  Cursor good(src("1.34.2"));
  Optional<Release> r = release::try_parse(good);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->minor, 34);
  EXPECT_EQ(r->patch, std::optional<uint16_t>(2));

  Cursor bad(src("2.0"));
  EXPECT_FALSE(release::try_parse(bad).has_value());
}

}  // namespace
}  // namespace tolvane
