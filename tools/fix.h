// `tolvane audit --fix`: the source edits that remove constant gates, shown as a unified diff or
// written back safely.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "source/lexer.h"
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
Plan plan(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& tokens,
          std::string_view original, const std::vector<Constant>& constants,
          const Context& context = Context());

// Whether the file at `path` has an identifier `name` that may name an import of another file:
// any but the last segment of a path from one of `crates` or from the crate root. True too when
// the file cannot be read or lexed.
bool has_name(const std::filesystem::path& path, lexer::Edition edition, std::string_view name,
              const std::vector<std::string>& crates);

// `text` with the edits, which must not overlap, applied.
std::string apply(std::string_view text, const std::vector<Edit>& edits);

// The change that `edits` (sorted, not overlapping) make to `before`, as a unified diff with three
// lines of context, headed `a/<path>` and `b/<path>`; empty when they change nothing. Written from
// the edits themselves: time and memory linear in `before` and the edits.
std::string unified_diff(const std::string& path, std::string_view before,
                         const std::vector<Edit>& edits);

// Empty when the file at `path`, once every symbolic link is resolved, is a regular file inside
// `root`; else why it may not be written.
std::string check_within(const std::filesystem::path& root, const std::filesystem::path& path);

// One file to rewrite: `before` is the text it was read with.
struct Change {
  // The package the file belongs to: it is written only inside it.
  std::filesystem::path root;
  std::filesystem::path path;
  // How messages name it.
  std::string shown;
  std::string before;
  std::string after;
};

// Writes every change or, as far as the system allows, none: first every file is checked (inside
// its package, once every symbolic link is resolved; a regular file the user may write), then
// every new text goes to a new file beside its file, keeping its permissions; only then are they
// renamed over their files, each after checking that the file still holds the text it was read
// with. Stops at the first failure, removing the new files not yet renamed. The messages, each
// naming its file; empty on success. `written` counts the files replaced.
std::vector<std::string> write_all(const std::vector<Change>& changes, size_t* written);

}  // namespace tolvane::fix
