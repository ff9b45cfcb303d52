// `tolvane audit --fix`: the source edits that remove constant gates, shown as a unified diff or
// written back safely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lexer.h"
#include "tools/uses.h"

namespace tolvane::fix {

// Bytes [begin, end) of the original file replaced by `text`.
struct Edit {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// A use with a constant selector, as the audit decided it.
struct Constant {
  uses::Use use;
  bool always = false;
  bool inserts_const = false;
};

// The edits, in the original bytes of the file (`original`, before the lexer's normalisation),
// that remove the gates in `constants`. A use that cannot be rewritten safely (one carried by
// `cfg_attr`, or on an item whose end is not found) is left alone and described in `skipped`.
std::vector<Edit> plan(const lexer::SourceMap& map, uint32_t file,
                       const std::vector<lexer::Token>& tokens, std::string_view original,
                       const std::vector<Constant>& constants, std::vector<std::string>& skipped);

// `text` with the edits, which must not overlap, applied.
std::string apply(std::string_view text, const std::vector<Edit>& edits);

// The change from `before` to `after` as a unified diff with three lines of context, headed
// `a/<path>` and `b/<path>`; empty when they are equal.
std::string unified_diff(const std::string& path, std::string_view before, std::string_view after);

// Empty when the file at `path`, once every symbolic link is resolved, is a regular file inside
// `root`; else why it may not be written.
std::string check_within(const std::filesystem::path& root, const std::filesystem::path& path);

// Replaces the file at `path` by `text` without ever leaving it half written: the text goes to
// a new file beside it, which is then renamed over it, keeping its permissions. Refuses a path
// that is not, once every symbolic link is resolved, inside `root`. Empty on success, else why.
std::string write_within(const std::filesystem::path& root, const std::filesystem::path& path,
                         std::string_view text);

}  // namespace tolvane::fix
