/*
 * Lexes short Rust sources, runs `add_imports` and then `add_exports` on them, and compares the
 * listed bindings with an expected string.
 */
#include "tools/imports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/lexed.h"

namespace tolvane::imports {
namespace {

// What the modules of a package re-export, as `module::name=crate` or `module::name=macro`, by
// module and name.
TEST(Imports, CollectsThePackagesReexports) {
  struct Case {
    // The file's module path from the crate root; empty for the root file, so an inline `mod
    // inner` there is listed as `::inner`.
    std::vector<std::string> module;
    const char* source;
    // Empty where the source exports nothing: in the last case the `pub use` sits in a function
    // body, which no path from outside reaches.
    const char* expected;
  } cases[] = {
      {{},
       "#[doc(hidden)] pub use tolvane as __tv; pub mod inner { pub use tolvane::since as s; }",
       "::__tv=crate ::inner::s=since"},
      {{"sub"},
       "pub use ::tolvane::{self as tv, before}; use other::since;",
       "::sub::before=before ::sub::tv=crate"},
      {{}, "fn f() { use tolvane as tv; mod m { pub use tolvane::since; } }", ""},
  };
  for (const Case& c : cases) {
    test::Lexed lexed(c.source);
    auto& [map, file, tokens] = lexed;
    ASSERT_TRUE(tokens.ok()) << c.source;
    Names names;
    names.module_path = c.module;
    add_imports(map, file, tokens.value(), names);
    Exports exports;
    add_exports(names, exports);
    std::string got;
    for (const auto& [module, b] : exports.list()) {
      if (!got.empty()) got += " ";
      for (const std::string& m : module) got += "::" + m;
      got += "::" + b.name + "=" + (b.to == Binding::To::Crate ? "crate" : b.macro);
    }
    EXPECT_EQ(got, c.expected) << c.source;
  }
}

}  // namespace
}  // namespace tolvane::imports
