// Judging a file's uses of the plug-in: which selectors are malformed, which name a date no
// calendar has, and which are constant over every compiler the packages that compile it support.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "source/lexer.h"
#include "src/date.h"
#include "tools/report.h"
#include "tools/uses.h"
#include "tools/workspace.h"

namespace tolvane::judge {

// A use with a constant selector, as the audit decided it.
struct Constant {
  uses::Use use;
  bool always = false;
  bool inserts_const = false;
};

// The findings in one lexed file, shown as `path`, in source order (a malformed date's message
// gives `today` as its example); the constant uses also go to `constants`, and the bytes
// [begin, end) of every use's selector to `selectors`, when they are given.
std::vector<report::Finding> check_file(
    lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& tokens,
    const std::string& path, const workspace::Package& package, Date today,
    const imports::Names& names = imports::Names(), std::vector<Constant>* constants = nullptr,
    std::vector<std::pair<size_t, size_t>>* selectors = nullptr);

// A file judged for every package that compiles it.
struct Judged {
  // In source order.
  std::vector<report::Finding> findings;
  // The uses constant, the same way, for every package.
  std::vector<Constant> constants;
  // Bytes [begin, end) of the selectors that every package reads as selectors.
  std::vector<std::pair<size_t, size_t>> selectors;
};

// What `check_file` finds in the lexed `file`, shown as `path`, for each of the members
// `owned_by` (indices into `members`, which compile it): a use is constant only when it is so,
// the same way, for all of them, and said so when they are several.
Judged owned_file(lexer::SourceMap& map, uint32_t id, const std::vector<lexer::Token>& tokens,
                  const std::filesystem::path& file, const std::string& path,
                  const std::vector<size_t>& owned_by,
                  const std::vector<workspace::Member>& members, Date today);

// A file of the workspace read and lexed.
struct Source {
  std::string text;
  lexer::SourceMap map;
  uint32_t id = 0;
  std::vector<lexer::Token> tokens;
};

// Reads `file` into `source` and lexes it, shown as `path`, in `edition`: false, with the
// finding that says why added to `findings`, when it is no regular file that can be read or when
// it does not lex.
bool read_source(const std::filesystem::path& file, const std::string& path, lexer::Edition edition,
                 Source& source, std::vector<report::Finding>& findings);

// Judges every file of `ws`, in order, adding what it finds to `findings` (a directory that
// could not be listed and a file that cannot be read, lexed or held in memory are findings), and
// hands each lexed file with constant uses
// (`file`, which the members `owned_by` compile, shown as `path`) to `then` when it is given.
// How many files were lexed and judged.
size_t each_file(
    const workspace::Workspace& ws, Date today, std::vector<report::Finding>& findings,
    const std::function<void(const std::filesystem::path& file, const std::vector<size_t>& owned_by,
                             const std::string& path, const Source& source, Judged judged)>& then =
        nullptr);

}  // namespace tolvane::judge
