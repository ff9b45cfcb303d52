// `tolvane check`: every range of compilers that a package's gates tell apart, type-checked by
// today's compiler with tolvane answering as a compiler of that range.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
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

// The text of a `clippy.toml` with its top-level `msrv` (however quoted) replaced by `msrv`.
std::string with_msrv(std::string_view toml, const std::string& msrv);

// Cargo's job limit: `-j N` or `--jobs N` among its arguments, else CARGO_BUILD_JOBS (`env`,
// may be null), else `cpus`; at least one.
size_t job_limit(const std::vector<std::string>& cargo_args, const char* env, size_t cpus);

// The names under which cargo keeps the units of the packages a range's target directory may
// share with another's: every package from a registry or a git repository (whose sources do not
// change under the same version) that neither is `plug_in` nor depends on it, as package names
// and as crate names, read from `cargo metadata`'s output (with its `resolve`).
std::set<std::string> shared_units(const nlohmann::json& metadata, std::string_view plug_in);

// Whether an entry of a target directory's `deps`, `.fingerprint` or `build` folder
// (`libserde-0a1b2c.rmeta`, `serde-0a1b2c`) is a unit of one of `units`.
bool is_unit_of(std::string_view entry, const std::set<std::string>& units);

// Whether cargo's arguments choose the targets to check (`--lib`, `--bin NAME`, `--tests`, ...,
// `--all-targets`), in place of the `--all-targets` a range is checked with otherwise.
bool selects_targets(const std::vector<std::string>& cargo_args);

// `word` as a POSIX shell reads it back: unchanged when it holds only characters no shell
// treats specially, else in single quotes.
std::string shell_word(const std::string& word);

// A directory name for the range checked as `rustc_version`: "1.59.0", "1.80.0-nightly-2024-05-02".
std::string directory_name(const std::string& rustc_version);

}  // namespace tolvane::check
