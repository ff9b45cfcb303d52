// The target directories of the ranges `check` runs side by side: which units of cargo's they
// may share, laying out a new one with those of another, and what the plug-in leaves there.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "tools/cargo.h"

namespace tolvane::target_dir {

// The names under which cargo keeps the units of the packages a range's target directory may
// share with another's: every package from a registry or a git repository (whose sources do not
// change under the same version) that neither is `plug_in` nor depends on it, as package names
// and as crate names, read from `cargo metadata`'s output; none when it has no `resolve`.
std::set<std::string> shared_units(const cargo::Metadata& metadata, std::string_view plug_in);

// The units shared by the ranges of the package at `manifest_path` (empty: the one in the
// current directory), from `cargo metadata` with the dependencies resolved; nothing when that
// fails, and every range then builds everything.
std::set<std::string> shareable(const std::string& manifest_path);

// Whether an entry of a target directory's `deps`, `.fingerprint` or `build` folder
// (`libserde-0a1b2c.rmeta`, `serde-0a1b2c`) is a unit of one of `units`.
bool is_unit_of(std::string_view entry, const std::set<std::string>& units);

// Lays out `to` (which does not exist) with the units of `units` that `from` holds, each file a
// hard link to the one in `from` (a copy where links cannot be made), so that cargo finds them
// fresh there and builds only the rest. Nothing else is taken: cargo's own files, the
// incremental caches, the other units. False when `to` could not be made.
bool seed(const std::filesystem::path& from, const std::filesystem::path& to,
          const std::set<std::string>& units);

// Removes the incremental caches of the plug-in's library under a range's target directory
// (`debug/incremental/tolvane-*`, also below a target triple): cargo keeps one only because the
// plug-in is a path dependency, and it serves no run of the range, as the plug-in changes only
// when its own sources do.
void drop_plug_in_caches(const std::filesystem::path& target_dir);

}  // namespace tolvane::target_dir
