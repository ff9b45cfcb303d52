// The compiler a user has: what `rustc --version` says, and a nightly's own date.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/date.h"
#include "src/version.h"

namespace tolvane::toolchain {

// The nightly's date in a rustup channel manifest, as text (empty: none): the string of the
// top-level key `date`, on a line of its own before the first table (a `date` inside a table
// belongs to a package). The plug-in's build follows the same rule; both are tested against
// tests/build/manifest_dates.txt.
std::string_view manifest_date(std::string_view toml);

struct Compiler {
  // The first line `rustc --version` printed.
  std::string version_text;
  // A nightly's date from the manifest rustup installed beside it, when there is one.
  std::optional<Date> nightly_date;
  // Empty, or why the compiler could not be asked or its manifest read.
  std::string error;
};

// Asks `$RUSTC`, or `rustc` on PATH, for its version and, for a nightly, reads the channel
// manifest under `rustc --print sysroot`, as the plug-in's build does.
Compiler find();

}  // namespace tolvane::toolchain
