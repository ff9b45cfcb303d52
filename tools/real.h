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
  // The cargo cannot read the workspace's Cargo.lock, but its format 3: the range reads the
  // workspace through a mirror (see `mirror_of`) holding a copy in that format.
  bool mirror = false;
};

// The run of a range on `compiler`: by the cargo beside it (today's cargo asks a compiler for
// what old ones do not know), with RUSTC naming it and no pretended version, and `--locked`
// unless `cargo_args` hold it or `--frozen`, so that an older cargo never writes the
// workspace's Cargo.lock, of format `lock` (0: there is none yet, and the first run writes it).
// Through a mirror, without `--locked`, when the cargo reads format 3 but not `lock`; none when
// there is no such cargo, or it cannot read format 3 either.
Run on(const toolchain::Installed& compiler, int lock, const std::vector<std::string>& cargo_args);

// A Cargo.lock of format 4 written in format 3, which differs only in how git sources with a
// query are written: its version line changed.
std::string as_version_3(std::string_view toml);

// A workspace seen through symbolic links at another place, so that cargo reads its own files
// there (a Cargo.lock) and the workspace's for everything else.
struct Mirror {
  // The workspace's root as cargo sees it; empty when no mirror can be made.
  std::string root;
  // Each link to make (its path, what it points to), with the folders above it.
  std::vector<std::pair<std::string, std::string>> links;
};

// The mirror, inside `dir`, of the workspace at `root` whose top-level entries are `entries`
// (without Cargo.lock and the target directory): a link to each, and to each of `outside` (the
// folders of path packages outside `root`) at the place its path relative to `root` reaches
// from the mirror, which lies deep enough in `dir` for that to be inside it. Cargo reads a
// package's path as written, joined and normalised without following links, so the mirror's
// packages find the same path packages as the workspace's. No mirror when one of `outside`
// would take the mirror's own place.
Mirror mirror_of(const std::string& root, const std::vector<std::string>& entries,
                 const std::vector<std::string>& outside, const std::string& dir);

// Makes `mirror` afresh (what is in its `dir` from an earlier run removed) with `lock` as its
// Cargo.lock. False when it could not.
bool lay_out(const Mirror& mirror, const std::string& dir, const std::string& lock);

// The folders of the path packages outside `root` that `cargo metadata` (with `argv`, the
// program first and `--manifest-path` if any) finds in the workspace's resolve.
std::vector<std::string> outside_packages(const std::vector<std::string>& argv,
                                          const std::string& root);

// Makes the mirror of the workspace at `root` in `dir`, for a range whose cargo reads its
// Cargo.lock only in format 3, and gives the path of its root manifest; empty, with `why` set,
// when it cannot. `metadata_argv` runs `cargo metadata` (see `outside_packages`).
std::string mirror_workspace(const std::string& root, const std::string& target_dir,
                             const std::vector<std::string>& metadata_argv, const std::string& dir,
                             std::string& why);

// Runs `cargo generate-lockfile` (`cargo` and `manifest_path`, with `--offline` when
// `cargo_args` hold it), as the first `cargo check` would.
void write_lock(const std::string& cargo, const std::string& manifest_path,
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
