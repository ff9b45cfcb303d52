// Messages in the style of rustc's diagnostics: the level and message, ` --> file:line:column`,
// the source lines with the offending range underlined, and notes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::diagnostic {

enum class Level : uint8_t { Warning, Error };

// A source line as a diagnostic shows it, without its newline: a long line only as a window of it,
// so that what a diagnostic keeps and prints is bounded whatever the line's length.
struct Line {
  uint32_t number = 1;
  // The characters shown, the first of them at 1-based character column `from` of the line.
  std::string text;
  uint32_t from = 1;
  // Whether the line goes on after `text`.
  bool cut = false;
};

struct Diagnostic {
  Level level = Level::Warning;
  std::string message;
  // The file as shown after `-->`.
  std::string path;
  // 1-based; columns count characters; the end is the place just after the range.
  uint32_t line = 1;
  uint32_t column = 1;
  uint32_t end_line = 1;
  uint32_t end_column = 2;
  // The source lines `line` ..= `end_line` (as `add_source` takes them), in order; a gap in their
  // numbers is shown as `...`.
  std::vector<Line> source;
  // Each shown as `= note: <text>`.
  std::vector<std::string> notes;
};

// Line `number` (`text`, without its newline) as a window of at most 140 characters that starts
// up to 20 characters before its byte `at`, the start of its character column `column`, and goes
// on from there: the whole line when it is no longer than that. Reads only the window's bytes.
Line window(uint32_t number, std::string_view text, size_t at, uint32_t column);

// Sets `d.source` to the lines `d.line` ..= `d.end_line` that `text_of(number)` gives, each as a
// window: the first one's around `at`, the byte of it where the range begins, the others' from
// their starts. Of more than six lines, only the first three and the last two are kept.
void add_source(Diagnostic& d, const std::function<std::string_view(uint32_t)>& text_of, size_t at);

// The diagnostic as rustc would print it, ending in an empty line.
std::string render(const Diagnostic& d);

}  // namespace tolvane::diagnostic
