/*
 * Table-driven checks of how a package's supported compiler range is worked out and of which
 * module files a Rust source declares. Neither test calls load: the first passes version strings
 * straight to package_of, the second lexes source held in its table and flattens what module_files
 * returns into one string to compare.
 */
#include "tools/workspace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/lexed.h"

namespace tolvane::workspace {
namespace {

// The range starts at the higher of the package's rust-version and tolvane's own, and says so.
TEST(Workspace, TheRangeStartsAtTolvanesOwnRustVersionOrLater) {
  struct Case {
    std::optional<std::string> rust_version;
    const char* minimum;
    const char* supported;
  } cases[] = {
      {"1.60", "1.60.0", "rust-version 1.60"},
      {"1.70.2", "1.70.2", "rust-version 1.70.2"},
      {"1.56", "1.56.0", "rust-version 1.56"},
      {"1.56.1", "1.56.1", "rust-version 1.56.1"},
      {"1.40", "1.56.0", "rust-version 1.40; tolvane needs 1.56"},
      {"1", "1.56.0", "rust-version 1; tolvane needs 1.56"},
      {std::nullopt, "1.56.0", "no rust-version; tolvane needs 1.56"},
      {"1.x", "1.56.0", "no rust-version; tolvane needs 1.56"},
  };
  constancy::Minimum own = tolvane_minimum();
  // The rows above with a lower version, or none that can be read, expect this floor, so a change
  // of tolvane's own version means updating the table too.
  EXPECT_EQ(std::to_string(own.minor) + "." + std::to_string(own.patch), "56.0");
  for (const Case& c : cases) {
    Package p = package_of(c.rust_version);
    EXPECT_EQ("1." + std::to_string(p.minimum.minor) + "." + std::to_string(p.minimum.patch),
              c.minimum)
        << c.rust_version.value_or("none");
    EXPECT_EQ(supported_range(p), c.supported) << c.rust_version.value_or("none");
  }
}

TEST(Workspace, FindsTheModuleFilesOfAFile) {
  struct Case {
    const char* source;
    // The paths joined by spaces in source order, with "@" before one taken from an attribute; d
    // inside the inline module c gives "c/d".
    const char* expected;
  } cases[] = {
      {"mod a; pub mod b; pub(crate) mod c { mod d; }", "a b c/d"},
      {"#[path = \"../../shared/common.rs\"] mod common;", "@../../shared/common.rs"},
      {"#[cfg(unix)]\n#[path = \"os/unix.rs\"]\npub(crate) mod os;", "@os/unix.rs"},
      {"#[path = r\"x.rs\"] #[allow(dead_code)] mod x;", "@x.rs"},
      {"#[path = \"inner\"] mod a { #[path = \"z.rs\"] mod b; mod c; } mod d;",
       "@inner/z.rs inner/c d"},
      {"#[path = \"x.rs\"] fn f() {} mod y;", "y"},
      {"mod a {} mod r#type;", "type"},
  };
  for (const Case& c : cases) {
    test::Lexed lexed(c.source);
    auto& [map, file, tokens] = lexed;
    // Unlike the EXPECT checks, this ends the whole test at once, since value() below needs a
    // successful lex.
    ASSERT_TRUE(tokens.ok()) << c.source;
    std::string got;
    for (const ModFile& m : module_files(map, file, tokens.value())) {
      got += (got.empty() ? "" : " ") + std::string(m.by_attribute ? "@" : "") + m.path;
    }
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

}  // namespace
}  // namespace tolvane::workspace
