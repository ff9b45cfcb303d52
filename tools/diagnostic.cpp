#include "tools/diagnostic.h"

#include <algorithm>

namespace tolvane::diagnostic {

namespace {

// The line as rustc shows it (tabs as four spaces), and the display column of each character
// position: `columns[c - 1]` is where 1-based character column c starts, 0-based.
struct Shown {
  std::string text;
  std::vector<size_t> columns;
};

Shown show(const std::string& line) {
  Shown s;
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    auto b = static_cast<unsigned char>(line[i]);
    if ((b & 0xC0) == 0x80) {
      s.text += line[i];
      continue;
    }
    s.columns.push_back(width);
    if (line[i] == '\t') {
      s.text += "    ";
      width += 4;
    } else {
      s.text += line[i];
      width += 1;
    }
  }
  s.columns.push_back(width);
  return s;
}

// The display column at which 1-based character column `column` starts.
size_t at(const Shown& s, uint32_t column) {
  size_t c = column == 0 ? 0 : column - 1;
  if (c < s.columns.size()) return s.columns[c];
  return s.columns.back() + (c - (s.columns.size() - 1));
}

}  // namespace

std::string render(const Diagnostic& d) {
  std::string out = d.level == Level::Warning ? "warning: " : "error: ";
  out += d.message + "\n";
  std::string number = std::to_string(d.end_line);
  std::string pad(number.size(), ' ');
  auto gutter = [&](uint32_t line) {
    std::string n = std::to_string(line);
    return std::string(number.size() - n.size(), ' ') + n + " | ";
  };
  out +=
      pad + "--> " + d.path + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + "\n";
  out += pad + " |\n";
  std::vector<Shown> lines;
  for (const std::string& l : d.source) lines.push_back(show(l));
  if (lines.empty()) lines.push_back(show(""));
  if (d.line == d.end_line || lines.size() == 1) {
    const Shown& s = lines[0];
    size_t from = at(s, d.column);
    size_t to = d.line == d.end_line ? at(s, d.end_column) : s.columns.back();
    out += gutter(d.line) + s.text + "\n";
    out += pad + " | " + std::string(from, ' ') + std::string(std::max<size_t>(1, to - from), '^') +
           "\n";
  } else {
    // The first line begins the range at its first non-blank character: rustc draws `/` there.
    const Shown& first = lines.front();
    size_t from = at(first, d.column);
    bool leading = first.text.find_first_not_of(' ') >= from;
    if (leading) {
      out += gutter(d.line) + "/ " + first.text + "\n";
    } else {
      out += gutter(d.line) + "  " + first.text + "\n";
      out += pad + " |  " + std::string(from + 1, '_') + "^\n";
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      out += gutter(d.line + uint32_t(i)) + "| " + lines[i].text + "\n";
    }
    size_t last = at(lines.back(), d.end_column);
    out += pad + " | |" + std::string(last, '_') + "^\n";
  }
  if (!d.notes.empty()) {
    out += pad + " |\n";
    for (const std::string& n : d.notes) out += pad + " = note: " + n + "\n";
  }
  out += "\n";
  return out;
}

}  // namespace tolvane::diagnostic
