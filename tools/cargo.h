// Running cargo and reading what it prints: its JSON, its diagnostics, its arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::cargo {

// The cargo to run: $CARGO when it is set and not empty, else `cargo` looked up on PATH.
std::string program();

// What `cargo metadata` says of a package; a field it does not give as expected is empty.
struct Package {
  std::string id;
  std::string name;
  std::string manifest_path;
  std::string edition;
  // Nothing when the package has none.
  std::optional<std::string> rust_version;
  // From a registry or a git repository (cargo's `source`), not a path.
  bool from_source = false;
  struct Dependency {
    std::string name;
    // What the package renamed it to; empty for none.
    std::string rename;
  };
  std::vector<Dependency> dependencies;
  struct Target {
    std::string name;
    std::string src_path;
    // One of its kinds is a library's: `lib`, `rlib`, `cdylib`, ...
    bool lib = false;
  };
  std::vector<Target> targets;
};

// The output of `cargo metadata --format-version 1`.
struct Metadata {
  std::string workspace_root;
  std::string target_directory;
  std::vector<Package> packages;
  // With the dependencies resolved (`resolve.nodes`): each package's id and those of its
  // dependencies.
  bool resolved = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> nodes;
};

// `json` read as `cargo metadata`'s output; nothing when it is no JSON object with a `packages`
// array.
std::optional<Metadata> read_metadata(std::string_view json);

// What decides a range's outcome in one line of cargo's `--message-format json` output.
struct Message {
  // "error" or "warning".
  std::string level;
  // `error[E0308]: mismatched types`.
  std::string headline;
  // `src/lib.rs:10:9`, the primary span; empty when the message has none.
  std::string location;
  // As rustc prints it.
  std::string rendered;
  std::string package_id;
};

// The compiler's diagnostic carried by `line`: errors, and warnings other than clippy's note
// that `clippy.toml` and `Cargo.toml` name different MSRVs (which this tool's own
// configuration causes). Nothing for other lines.
std::optional<Message> read_message(std::string_view line);

// A distinct diagnostic and the ranges (indices in the order given) that report it.
struct Finding {
  Message message;
  std::vector<size_t> ranges;
};

// Each distinct diagnostic of `per_range` (one list per range) once: errors before warnings,
// within each those that only some ranges report before those that all do, else in the order
// first reported.
std::vector<Finding> findings(const std::vector<std::vector<Message>>& per_range);

// Cargo's job limit: `-j N` or `--jobs N` among its arguments, else CARGO_BUILD_JOBS (`env`,
// may be null), else `cpus`; at least one.
size_t job_limit(const std::vector<std::string>& cargo_args, const char* env, size_t cpus);

// Whether cargo's arguments choose the targets to check (`--lib`, `--bin NAME`, `--tests`, ...,
// `--all-targets`), in place of the `--all-targets` a range is checked with otherwise.
bool selects_targets(const std::vector<std::string>& cargo_args);

}  // namespace tolvane::cargo
