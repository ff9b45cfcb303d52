// `tolvane check --toolchains`: which installed compiler checks a range for real, and how cargo
// is run on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/expr.h"
#include "tools/constancy.h"
#include "tools/ranges.h"
#include "tools/toolchain.h"

namespace tolvane::real {

// The compiler of `compilers` that checks `range`: of those whose version lies in it (each of
// `selectors` has the range's value on it, and it is on the side of each of `floors` that the
// range is), a stable one before the others, then the oldest. Nothing when none lies in it.
std::optional<size_t> pick(const ranges::Range& range, const std::vector<const Expr*>& selectors,
                           const std::vector<constancy::Minimum>& floors,
                           const std::vector<toolchain::Installed>& compilers);

// The format version of a Cargo.lock (its top-level `version = N`), 1 when it names none.
int lock_version(std::string_view toml);

// How one range's cargo runs on a real compiler.
struct Run {
  // The cargo to run; empty when the range cannot run on the compiler, and `why` says why.
  std::string cargo;
  // After the range's arguments.
  std::vector<std::string> extra_args;
  // The variables to set (NAME=value) and to remove.
  std::vector<std::string> set;
  std::vector<std::string> unset;
  std::string why;
};

// The run of a range on `compiler`: by the cargo beside it (today's cargo asks a compiler for
// what old ones do not know), with RUSTC naming it and no pretended version, and `--locked`
// unless `cargo_args` hold it or `--frozen`, so that an older cargo never writes the
// workspace's Cargo.lock, of format `lock` (0: there is none yet, and the first run writes it).
// None when there is no such cargo, or it is older than the first to read that format.
Run on(const toolchain::Installed& compiler, int lock,
       const std::vector<std::string>& cargo_args);

// "name 0.1.0" from a package id in either of cargo's forms: "name 0.1.0 (source)" (before
// 1.77) or "source#name@0.1.0", "path+file:///dir/name#0.1.0". Empty for anything else.
std::string package_of(std::string_view id);

// The package ("name 0.1.0") that a line of cargo's errors says the compiler is too old for
// (a `rust-version` newer than it), or empty.
std::string too_new_for(std::string_view line);

// A range's words as checked on `compiler`: "stable 1.60 to 1.64 (on rustc 1.63.0,
// /usr/bin/rustc)" for "stable 1.60 to 1.64 (as rustc 1.64.0)", without the path when the
// compiler is the one on PATH ("rustc").
std::string words_on(const std::string& words, const toolchain::Installed& compiler);

}  // namespace tolvane::real
