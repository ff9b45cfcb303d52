// The source edits that remove constant gates, and the imports of the plug-in's macros that they
// leave unused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "source/lexer.h"
#include "tools/diff.h"
#include "tools/judge.h"
#include "tools/uses.h"

namespace tolvane::edits {

using diff::Edit;
using judge::Constant;

// What --fix does to one file: the edits, in the original bytes of the file (`original`, before
// the lexer's normalisation), that remove the gates in `constants`, and the imports of the
// plug-in's macros that they leave unused. A use whose extent is not certain from Rust's grammar
// (one carried by `cfg_attr`, an inner attribute, a gate on code whose end the grammar does not
// fix, one inside a macro's matcher) is left alone and described in `skipped`.
struct Plan {
  std::vector<Edit> edits;
  std::vector<std::string> skipped;
  // How many gates the edits remove.
  size_t gates = 0;
  // Set when the edits cannot all be made; then none of them may be.
  std::string error;
};

// What the fixer weighs besides the file's text when it takes out imports.
struct Context {
  // The names of the plug-in's crate in the file: a path from one (`tolvane::since`) names no
  // import.
  std::vector<std::string> crates{"tolvane"};
  // Bytes [begin, end) of the selectors of every use of the plug-in in the file, whose words
  // (`since` in `#[tolvane::attr(since(1.70), inline)]`) are no paths and name no import.
  std::vector<std::pair<size_t, size_t>> selectors;
  // Whether a file of the package other than this one has a token that is the name (a module in
  // a file of its own can name its parent's imports); when it is not given, an import with such
  // a module below it stays.
  std::function<bool(std::string_view)> named_elsewhere;
};

// The plan for the lexed `file` (its `tokens`), whose bytes as read are `original`.
Plan plan(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& tokens,
          std::string_view original, const std::vector<Constant>& constants,
          const Context& context = Context());

// Whether the file at `path` has an identifier `name` that may name an import of another file:
// any but the last segment of a path from one of `crates` or from the crate root. True too when
// the file cannot be read or lexed.
bool has_name(const std::filesystem::path& path, lexer::Edition edition, std::string_view name,
              const std::vector<std::string>& crates);

}  // namespace tolvane::edits
