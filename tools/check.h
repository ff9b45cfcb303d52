// `tolvane check`: every range of compilers that a package's gates tell apart, type-checked by
// today's compiler with tolvane answering as a compiler of that range.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "src/date.h"

namespace tolvane::check {

struct Options {
  // Passed to cargo; empty for the package in the current directory.
  std::string manifest_path;
  // The workspace members to check (`-p`); none for the package the manifest belongs to, or the
  // whole workspace when that is the workspace's root.
  std::vector<std::string> packages;
  // `cargo clippy` per range, judged by the range's oldest compiler, instead of `cargo check`.
  bool clippy = false;
  bool json = false;
  // Each range checked by an installed compiler whose version lies in it where there is one:
  // rustup's toolchains when `toolchains`, and the compilers at `rustcs`.
  bool toolchains = false;
  std::vector<std::string> rustcs;
  // After `--`: passed on to every `cargo check` or `cargo clippy`.
  std::vector<std::string> cargo_args;
  // Today's date, by which the newest release is known, as the entry point found it.
  Date today;
};

// Runs `cargo metadata --no-deps` ($CARGO, or `cargo` on PATH), computes the ranges from the
// uses of the plug-in in the packages' sources, checks each in its own target directory under
// the packages' one, side by side within cargo's job limit, and prints the report. Exit status 0
// when every range passes, 1 when one fails, 2 on usage errors and when cargo cannot run.
int run(const Options& options, std::ostream& out, std::ostream& err);

// The text of a `clippy.toml` with its top-level `msrv` (however quoted) replaced by `msrv`.
std::string with_msrv(std::string_view toml, const std::string& msrv);

// A directory name for the range checked as `rustc_version`: "1.59.0", "1.80.0-nightly-2024-05-02".
std::string directory_name(const std::string& rustc_version);

}  // namespace tolvane::check
