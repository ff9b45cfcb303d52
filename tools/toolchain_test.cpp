#include "tools/toolchain.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tolvane::toolchain {
namespace {

// `text` with \n, \r, \t, \" and \\ turned into what they stand for.
std::string unescaped(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// The same table as the plug-in's build script test, so that both read a manifest alike.
TEST(Toolchain, ReadsTheManifestDateAsThePluginDoes) {
  std::ifstream in(TOLVANE_SOURCE_DIR "/tests/build/manifest_dates.txt", std::ios::binary);
  ASSERT_TRUE(in) << "no tests/build/manifest_dates.txt";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t bar = line.find(" |");
    ASSERT_NE(bar, std::string::npos) << line;
    std::string expected = line.substr(0, bar);
    if (expected == "-") expected.clear();
    std::string toml = unescaped(line.substr(std::min(bar + 3, line.size())));
    EXPECT_EQ(std::string(manifest_date(toml)), expected) << line;
    ++cases;
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace tolvane::toolchain
