#include "tools/diff.h"

#include <algorithm>
#include <memory>

namespace tolvane::diff {

std::string apply(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(text.substr(at, e.begin - at));
    out += e.text;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

namespace {

void put_line(std::string& out, char sign, std::string_view line) {
  out += sign;
  out.append(line);
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

// The lines of `s`, each with its newline.
std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t n = s.find('\n');
    n = n == std::string_view::npos ? s.size() : n + 1;
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

// Lines [old_begin, old_end) of the file, `removed`, replaced by `added`, which point into
// `added_text` (so a Replaced stays where it was made).
struct Replaced {
  size_t old_begin = 0;
  size_t old_end = 0;
  std::vector<std::string_view> removed;
  std::string added_text;
  std::vector<std::string_view> added;
};

}  // namespace

std::string unified_diff(const std::string& path, std::string_view before,
                         const std::vector<Edit>& edits) {
  // Where each line starts; a last line without a newline counts as one.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n' && i + 1 < before.size()) starts.push_back(i + 1);
  }
  const size_t count = before.empty() ? 0 : starts.size();
  auto line_of = [&](size_t byte) {
    if (byte >= before.size()) return before.empty() || before.back() == '\n' ? count : count - 1;
    return size_t(std::upper_bound(starts.begin(), starts.end(), byte) - starts.begin()) - 1;
  };
  auto start_of = [&](size_t line) { return line < count ? starts[line] : before.size(); };
  // The whole lines each run of edits touches, an insertion its line, then the text those lines
  // become; lines the same at either end are no change.
  std::vector<std::unique_ptr<Replaced>> changes;
  for (size_t i = 0; i < edits.size();) {
    size_t first = line_of(edits[i].begin);
    size_t last = edits[i].end > edits[i].begin ? line_of(edits[i].end - 1) + 1 : first + 1;
    size_t j = i + 1;
    while (j < edits.size() && line_of(edits[j].begin) < last) {
      last = std::max(last, edits[j].end > edits[j].begin ? line_of(edits[j].end - 1) + 1
                                                          : line_of(edits[j].begin) + 1);
      ++j;
    }
    last = std::min(last, count);
    auto c = std::make_unique<Replaced>();
    const size_t from = start_of(first);
    const size_t to = start_of(last);
    size_t at = from;
    for (size_t k = i; k < j; ++k) {
      c->added_text.append(before.substr(at, edits[k].begin - at));
      c->added_text += edits[k].text;
      at = edits[k].end;
    }
    c->added_text.append(before.substr(at, to - at));
    c->removed = lines(before.substr(from, to - from));
    c->added = lines(c->added_text);
    size_t head = 0;
    while (head < c->removed.size() && head < c->added.size() &&
           c->removed[head] == c->added[head]) {
      ++head;
    }
    size_t tail = 0;
    while (tail < c->removed.size() - head && tail < c->added.size() - head &&
           c->removed[c->removed.size() - 1 - tail] == c->added[c->added.size() - 1 - tail]) {
      ++tail;
    }
    c->removed.erase(c->removed.end() - long(tail), c->removed.end());
    c->removed.erase(c->removed.begin(), c->removed.begin() + long(head));
    c->added.erase(c->added.end() - long(tail), c->added.end());
    c->added.erase(c->added.begin(), c->added.begin() + long(head));
    c->old_begin = first + head;
    c->old_end = last - tail;
    if (!c->removed.empty() || !c->added.empty()) changes.push_back(std::move(c));
    i = j;
  }
  if (changes.empty()) return {};
  constexpr size_t kContext = 3;
  std::string out = "--- a/" + path + "\n+++ b/" + path + "\n";
  auto line = [&](size_t l) { return before.substr(start_of(l), start_of(l + 1) - start_of(l)); };
  auto range = [](size_t from, size_t n) {
    return std::to_string(n == 0 ? from : from + 1) + (n == 1 ? "" : "," + std::to_string(n));
  };
  // How many more lines the new file has than the old one before the current hunk.
  long shift = 0;
  for (size_t i = 0; i < changes.size();) {
    // A hunk: the changes that no more than 2 * kContext unchanged lines separate, with kContext
    // lines around them.
    size_t j = i + 1;
    while (j < changes.size() && changes[j]->old_begin - changes[j - 1]->old_end <= 2 * kContext) {
      ++j;
    }
    const size_t begin = changes[i]->old_begin >= kContext ? changes[i]->old_begin - kContext : 0;
    const size_t end = std::min(count, changes[j - 1]->old_end + kContext);
    std::string body;
    size_t old_lines = 0;
    size_t new_lines = 0;
    size_t l = begin;
    for (size_t k = i; k < j; ++k) {
      const Replaced& c = *changes[k];
      for (; l < c.old_begin; ++l, ++old_lines, ++new_lines) put_line(body, ' ', line(l));
      for (std::string_view r : c.removed) put_line(body, '-', r), ++old_lines;
      for (std::string_view a : c.added) put_line(body, '+', a), ++new_lines;
      l = c.old_end;
    }
    for (; l < end; ++l, ++old_lines, ++new_lines) put_line(body, ' ', line(l));
    out += "@@ -" + range(begin, old_lines) + " +" + range(size_t(long(begin) + shift), new_lines) +
           " @@\n" + body;
    shift += long(new_lines) - long(old_lines);
    i = j;
  }
  return out;
}

}  // namespace tolvane::diff
