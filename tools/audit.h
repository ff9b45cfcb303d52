// `tolvane audit`: the uses of the plug-in in a package's sources whose selectors are malformed,
// or constant over every compiler the package supports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "source/lexer.h"
#include "tools/constancy.h"
#include "tools/diagnostic.h"
#include "tools/fix.h"
#include "tools/uses.h"

namespace tolvane::audit {

// The package's `rust-version`: 1, 1.minor or 1.minor.patch. Nothing for anything else.
std::optional<constancy::Minimum> parse_rust_version(std::string_view text);

struct Finding {
  std::string file;
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  std::string selector;
  // "always-true", "always-false", "no-such-date", "malformed" or "unreadable".
  std::string finding;
  std::string message;
  diagnostic::Diagnostic diagnostic;
};

// What the audit knows about the package a file belongs to.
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

using Constant = fix::Constant;

// The findings in one lexed file, shown as `path`, in source order (a malformed date's message
// gives `today` as its example); the constant uses also go to `constants`, and the bytes
// [begin, end) of every use's selector to `selectors`, when they are given.
std::vector<Finding> check_file(lexer::SourceMap& map, uint32_t file,
                                const std::vector<lexer::Token>& tokens, const std::string& path,
                                const Package& package, Date today,
                                const uses::Names& names = uses::Names(),
                                std::vector<Constant>* constants = nullptr,
                                std::vector<std::pair<size_t, size_t>>* selectors = nullptr);

// The findings as one JSON array.
std::string to_json(const std::vector<Finding>& findings);

// The findings as a SARIF 2.1.0 log, paths relative to `root` (the workspace's directory).
std::string to_sarif(const std::vector<Finding>& findings, const std::string& root);

// A package chosen for the audit: its settings, and what its code reaches the plug-in by.
struct Member {
  std::string name;
  // cargo's package id.
  std::string id;
  Package package;
  // The crate's names for the plug-in (its own, a dependency's rename, `extern crate .. as` in a
  // root file) and what the package's modules re-export of it.
  uses::Names crate_names;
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
  // Directories that could not be listed, as findings.
  std::vector<Finding> unlisted;
};

// Runs `cargo metadata --no-deps` ($CARGO, or `cargo` on PATH) for `manifest_path` (empty: the
// package in the current directory) and chooses the packages: those named in `packages`, else
// the one whose manifest was given or found, else, at a workspace's root, every member. Nothing,
// after a message on `err`, when cargo fails or a package is unknown.
std::optional<Workspace> load(const std::string& manifest_path,
                              const std::vector<std::string>& packages, std::ostream& err);

// The names under which the lexed `file` reaches the plug-in when `member` compiles it: the
// crate's, and the imports in scope at each place of the file.
uses::Names names_in(const Member& member, const std::filesystem::path& file, lexer::SourceMap& map,
                     uint32_t id, const std::vector<lexer::Token>& tokens);

enum class Format : uint8_t { Human, Json, Sarif };

struct Options {
  // Passed to `cargo metadata`; empty for the package in the current directory.
  std::string manifest_path;
  // The workspace members to audit (`-p`); none for the package the manifest belongs to, or
  // the whole workspace when that is the workspace's root.
  std::vector<std::string> packages;
  Format format = Format::Human;
  // `-D warnings`: warnings fail the run as errors do.
  bool deny_warnings = false;
  // Rewrite the sources so that the constant gates are gone.
  bool fix = false;
  // With `fix`: print the changes as a unified diff instead of writing them.
  bool dry_run = false;
  // With `fix`: also touch files with uncommitted changes, or outside any git work tree.
  bool allow_dirty = false;
  // Today's date, the example in a malformed date's message, as the entry point found it.
  Date today;
};

// Runs `cargo metadata --no-deps` ($CARGO, or `cargo` on PATH), audits every `.rs` file under
// the directories of the packages' targets and prints the findings. Exit status as clippy's:
// 0 with warnings at most, 1 with errors (malformed selectors, files that cannot be read or
// lexed, a fix that cannot be written) or with warnings under `deny_warnings`, 2 on usage errors
// and when cargo fails.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tolvane::audit
