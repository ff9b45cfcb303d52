// The compiler a user has: what `rustc --version` says, and a nightly's own date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/date.h"
#include "src/version.h"

namespace tolvane::toolchain {

// The top-level `date = "YYYY-MM-DD"` of a rustup channel manifest.
std::optional<Date> manifest_date(std::string_view toml);

struct Compiler {
  // The first line `rustc --version` printed.
  std::string version_text;
  // A nightly's date from the manifest rustup installed beside it, when there is one.
  std::optional<Date> nightly_date;
  // Empty, or why the compiler could not be asked.
  std::string error;
};

// Asks `$RUSTC`, or `rustc` on PATH, for its version and, for a nightly, reads the channel
// manifest under `rustc --print sysroot`, as the plug-in's build does.
Compiler find();

}  // namespace tolvane::toolchain
