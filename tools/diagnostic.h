// Messages in the style of rustc's diagnostics: the level and message, ` --> file:line:column`,
// the source lines with the offending range underlined, and notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::diagnostic {

enum class Level : uint8_t { Warning, Error };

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
  // The source lines `line` ..= `end_line`, without their newlines.
  std::vector<std::string> source;
  // Each shown as `= note: <text>`.
  std::vector<std::string> notes;
};

// The diagnostic as rustc would print it, ending in an empty line.
std::string render(const Diagnostic& d);

}  // namespace tolvane::diagnostic
