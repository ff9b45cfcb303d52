#include "tools/check.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::check {
namespace {

TEST(Check, ReplacesTheMsrvOfClippyToml) {
  struct Case {
    const char* toml;
    const char* expected;
  } cases[] = {
      {"", "msrv = \"1.60.0\"\n"},
      {"msrv = \"1.56\"\ntoo-many-arguments-threshold = 9\n",
       "msrv = \"1.60.0\"\ntoo-many-arguments-threshold = 9\n"},
      {"  \"msrv\"= '1.56'\r\ncognitive-complexity-threshold = 30",
       "msrv = \"1.60.0\"\ncognitive-complexity-threshold = 30\n"},
      {"'msrv' =\"1\"\nmsrv-like = 1\n", "msrv = \"1.60.0\"\nmsrv-like = 1\n"},
      // Only the top-level key: a table's own stays.
      {"avoid-breaking-exported-api = false\n[table]\nmsrv = \"1.0\"\n",
       "msrv = \"1.60.0\"\navoid-breaking-exported-api = false\n[table]\nmsrv = \"1.0\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_msrv(c.toml, "1.60.0"), c.expected) << c.toml;
}

TEST(Check, DirectoryNames) {
  struct Case {
    const char* line;
    const char* expected;
  } cases[] = {
      {"rustc 1.59.0 (000000000 2022-02-24)", "1.59.0"},
      {"rustc 1.80.0-nightly (000000000 2024-05-01)", "1.80.0-nightly-2024-05-01"},
      {"rustc 1.86.0-beta.1 (000000000 2025-02-20)", "1.86.0-beta.1"},
      {"rustc 1.59.0-dev", "1.59.0-dev"},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_name(c.line), c.expected) << c.line;
}

}  // namespace
}  // namespace tolvane::check
