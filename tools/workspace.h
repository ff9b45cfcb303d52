// The packages a command works on, as cargo describes them: their supported compilers, the
// files they compile and the names by which those files reach the plug-in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source/lexer.h"
#include "tools/constancy.h"
#include "tools/imports.h"

namespace tolvane::workspace {

// The package's `rust-version`: 1, 1.minor or 1.minor.patch. Nothing for anything else.
std::optional<constancy::Minimum> parse_rust_version(std::string_view text);

// The compilers a package supports.
struct Package {
  // As written in Cargo.toml; nothing when the package has none.
  std::optional<std::string> rust_version;
  // The oldest supported compiler: the package's `rust-version`, or tolvane's own when that is
  // higher (or the package has none), since no older compiler can build tolvane.
  constancy::Minimum minimum;
};

// tolvane's own `rust-version`, from its Cargo.toml.
constancy::Minimum tolvane_minimum();
// The package of that `rust-version` (as written; nothing for none, or one that cannot be read).
Package package_of(std::optional<std::string> rust_version);
// Which compilers the package supports, in words: "rust-version 1.60", "rust-version 1.40;
// tolvane needs 1.56", "no rust-version; tolvane needs 1.56".
std::string supported_range(const Package& package);

// A package chosen to work on: its settings, and what its code reaches the plug-in by.
struct Member {
  std::string name;
  // cargo's package id.
  std::string id;
  Package package;
  // The crate's names for the plug-in (its own, a dependency's rename, `extern crate .. as` in a
  // root file) and what the package's modules re-export of it.
  imports::Names crate_names;
  std::filesystem::path dir;
  lexer::Edition edition;
  // The root files of its targets, the library's first.
  std::vector<std::filesystem::path> roots;
};

// The packages chosen and the files they compile.
struct Workspace {
  std::filesystem::path root;
  std::filesystem::path target_dir;
  std::vector<Member> members;
  // Each `.rs` file (those under the targets' directories, and the `#[path]` modules their files
  // declare, wherever they are) and the members that compile it, in the order they were chosen.
  std::map<std::filesystem::path, std::vector<size_t>> owners;
  // Directories that could not be listed, as shown (relative to `root`, ending in `/`), and why.
  std::vector<std::pair<std::string, std::string>> unlisted;
};

// Runs `cargo metadata --no-deps` ($CARGO, or `cargo` on PATH) for `manifest_path` (empty: the
// package in the current directory) and chooses the packages: those named in `packages`, else
// the one whose manifest was given or found, else, at a workspace's root, every member. Nothing,
// after a message on `err`, when cargo fails or a package is unknown.
std::optional<Workspace> load(const std::string& manifest_path,
                              const std::vector<std::string>& packages, std::ostream& err);

// The names under which the lexed `file` reaches the plug-in when `member` compiles it: the
// crate's, and the imports in scope at each place of the file.
imports::Names names_in(const Member& member, const std::filesystem::path& file,
                        lexer::SourceMap& map, uint32_t id,
                        const std::vector<lexer::Token>& tokens);

// A module file that a `mod name;` declaration of the file brings in.
struct ModFile {
  // Relative to the directory of the file, below the inline modules around the declaration:
  // the text of `#[path = "…"]`, or for a plain `mod name;` the module's name, to be looked for
  // as `name.rs` and `name/mod.rs`.
  std::string path;
  bool by_attribute = false;
};

// The `mod name;` declarations of the file, `#[path = "…"]` ones included, in source order.
std::vector<ModFile> module_files(lexer::SourceMap& map, uint32_t file,
                                  const std::vector<lexer::Token>& tokens);

// `file` as messages show it: relative to the directory `workspace` when it is below it.
std::string shown_path(const std::filesystem::path& file, const std::filesystem::path& workspace);

}  // namespace tolvane::workspace
