/*
 * Checks that shell_word leaves an option and a path as they are, and quotes the empty word and
 * words with a space, an apostrophe or a dollar sign.
 */
#include "tools/process.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane::process {
namespace {

TEST(Process, ShellWords) {
  struct Case {
    const char* word;
    const char* expected;
  } cases[] = {
      {"--features", "--features"},
      {"/home/me/pkg/target/tolvane-check/1.59.0", "/home/me/pkg/target/tolvane-check/1.59.0"},
      {"a b", "'a b'"},
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"$HOME", "'$HOME'"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_word(c.word), c.expected) << c.word;
}

}  // namespace
}  // namespace tolvane::process
