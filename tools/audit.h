// `tolvane audit`: the uses of the plug-in in a package's sources whose selectors are malformed,
// or constant over every compiler the package supports.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/constancy.h"
#include "tools/diagnostic.h"
#include "tools/lexer.h"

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
  // "always-true", "always-false" or "malformed".
  std::string finding;
  std::string message;
  diagnostic::Diagnostic diagnostic;
};

// What the audit knows about the package a file belongs to.
struct Package {
  // As written in Cargo.toml; nothing when the package has none.
  std::optional<std::string> rust_version;
  constancy::Minimum minimum;
};

// The findings in one lexed file, shown as `path`, in source order.
std::vector<Finding> check_file(const lexer::SourceMap& map, const TokenStream& tokens,
                                const std::string& path, const Package& package);

// The findings as one JSON array.
std::string to_json(const std::vector<Finding>& findings);

enum class Format : uint8_t { Human, Json };

struct Options {
  // Passed to `cargo metadata`; empty for the package in the current directory.
  std::string manifest_path;
  Format format = Format::Human;
};

// Runs `cargo metadata --no-deps` ($CARGO, or `cargo` on PATH), audits every `.rs` file under
// the directories of the packages' targets and prints the findings. 0 without findings, 1 with,
// 2 when cargo fails.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tolvane::audit
