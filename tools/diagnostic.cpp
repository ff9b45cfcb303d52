#include "tools/diagnostic.h"

#include <algorithm>
#include <cstring>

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

constexpr size_t kWindow = 140;
constexpr size_t kLead = 20;
constexpr const char* kCut = "...";

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A line as shown: its window's text, with `...` where the line goes on beyond it.
struct Window {
  Shown shown;
  const Line* line;
  size_t lead;
};

Window window_of(const Line& l) {
  Window w{show(l.text), &l, l.from > 1 ? std::strlen(kCut) : 0};
  return w;
}

std::string text_of(const Window& w) {
  return (w.lead > 0 ? kCut : "") + w.shown.text + (w.line->cut ? kCut : "");
}

// The display column, in the shown text, of character column `column` of the line: the start of
// the window or the end of its text for a column outside it.
size_t column_in(const Window& w, uint32_t column) {
  const Line& l = *w.line;
  if (column < l.from) return w.lead;
  size_t c = at(w.shown, column - l.from + 1);
  if (l.cut) c = std::min(c, w.shown.columns.back());
  return w.lead + c;
}

}  // namespace

Line window(uint32_t number, std::string_view text, size_t at_byte, uint32_t column) {
  Line l;
  l.number = number;
  if (text.size() <= kWindow) {
    l.text = std::string(text);
    return l;
  }
  // Back from `at` by up to kLead characters, then forward by up to kWindow.
  size_t begin = std::min(at_byte, text.size());
  size_t back = 0;
  while (begin > 0 && back < kLead) {
    --begin;
    while (begin > 0 && continuation(text[begin])) --begin;
    ++back;
  }
  size_t end = begin;
  for (size_t n = 0; end < text.size() && n < kWindow; ++n) {
    ++end;
    while (end < text.size() && continuation(text[end])) ++end;
  }
  l.from = column > back ? uint32_t(column - back) : 1;
  l.text = std::string(text.substr(begin, end - begin));
  l.cut = end < text.size();
  return l;
}

void add_source(Diagnostic& d, const std::function<std::string_view(uint32_t)>& text_of,
                size_t at_byte) {
  d.source.clear();
  for (uint32_t n = d.line; n <= d.end_line; ++n) {
    if (d.end_line - d.line + 1 > 6 && n == d.line + 3) n = d.end_line - 1;
    const bool first = n == d.line;
    d.source.push_back(window(n, text_of(n), first ? at_byte : 0, first ? d.column : 1));
  }
}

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
  const Line empty{d.line, {}, 1, false};
  std::vector<Window> lines;
  for (const Line& l : d.source) lines.push_back(window_of(l));
  if (lines.empty()) lines.push_back(window_of(empty));
  if (d.line == d.end_line || lines.size() == 1) {
    const Window& w = lines[0];
    size_t from = column_in(w, d.column);
    size_t to = d.line == d.end_line ? column_in(w, d.end_column) : w.lead + w.shown.columns.back();
    out += gutter(d.line) + text_of(w) + "\n";
    out += pad + " | " + std::string(from, ' ') + std::string(std::max<size_t>(1, to - from), '^') +
           "\n";
  } else {
    // The first line begins the range at its first non-blank character: rustc draws `/` there.
    const Window& first = lines.front();
    size_t from = column_in(first, d.column);
    std::string first_text = text_of(first);
    bool leading = first_text.find_first_not_of(' ') >= from;
    if (leading) {
      out += gutter(d.line) + "/ " + first_text + "\n";
    } else {
      out += gutter(d.line) + "  " + first_text + "\n";
      out += pad + " |  " + std::string(from + 1, '_') + "^\n";
    }
    for (size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].line->number > lines[i - 1].line->number + 1) out += "...\n";
      out += gutter(lines[i].line->number) + "| " + text_of(lines[i]) + "\n";
    }
    size_t last = column_in(lines.back(), d.end_column);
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
