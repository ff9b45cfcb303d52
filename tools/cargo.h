// Running cargo and reading what it prints: its JSON, its diagnostics, its arguments.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::cargo {

// The cargo to run: $CARGO when it is set and not empty, else `cargo` looked up on PATH.
std::string program();

// The string at `key` of the JSON object `o`; empty when there is none or it is no string.
std::string string_field(const nlohmann::json& o, const char* key);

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
