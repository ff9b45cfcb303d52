// The compiler a user has: what `rustc --version` says, and a nightly's own date.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Asks the compiler at `rustc` as `find` asks the one cargo runs.
Compiler ask(const std::string& rustc);

// A compiler installed on the machine, with the cargo that belongs to it.
struct Installed {
  std::string rustc;
  // The `cargo` beside `rustc`, empty when there is none.
  std::string cargo;
  Compiler compiler;
  // The first line `cargo --version` printed; empty when it could not run.
  std::string cargo_version_text;
};

// The compilers at `rustcs` and, when `rustup`, those of rustup's toolchains (under
// $RUSTUP_HOME, else ~/.rustup), each path once, each asked for its version and its cargo's.
std::vector<Installed> installed(const std::vector<std::string>& rustcs, bool rustup);

}  // namespace tolvane::toolchain
