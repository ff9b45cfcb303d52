/*
 * Checks nearest on a short word list, with near misses, an exact match and words too far off.
 */
#include "tools/suggest.h"

#include <gtest/gtest.h>

namespace tolvane::suggest {
namespace {

// `audti`, `evla` and `uadit` may be one edit away at most, so they match only because a swap
// counts as one.
TEST(Suggest, NearestSubcommand) {
  const std::vector<std::string> words{"eval", "audit", "check"};
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"audti", "audit"}, {"chek", "check"}, {"evla", "eval"}, {"audit", "audit"},
      {"cheque", ""},     {"build", ""},     {"", ""},         {"checks", "check"},
      {"uadit", "audit"}, {"x", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest(c.typed, words), c.expected) << c.typed;
}

}  // namespace
}  // namespace tolvane::suggest
