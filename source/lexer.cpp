#include "source/lexer.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>

#include "base/utf8.h"

namespace tolvane::lexer {

uint32_t SourceMap::add_file(std::string name, std::string_view text) {
  SourceFile f;
  f.name = std::move(name);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  f.text.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    f.text += text[i];
  }
  f.line_starts.push_back(0);
  for (size_t i = 0; i < f.text.size(); ++i) {
    if (f.text[i] == '\n') f.line_starts.push_back(uint32_t(i + 1));
  }
  files_.push_back(std::move(f));
  return uint32_t(files_.size() - 1);
}

Span SourceMap::make_span(uint32_t file, uint32_t begin, uint32_t end) {
  Location loc;
  loc.file = file;
  loc.begin = begin;
  loc.end = end;
  std::tie(loc.line, loc.column) = line_column(file, begin);
  std::tie(loc.end_line, loc.end_column) = line_column(file, end);
  spans_.push_back(loc);
  return Span{uint32_t(spans_.size())};
}

// Columns are counted from the last place asked for when it lies earlier on the same line, so
// that spans made left to right over a very long line cost time linear in the line, else from the
// nearest mark before the place, so that spans made in any order cost a bounded time each.
std::pair<uint32_t, uint32_t> SourceMap::line_column(uint32_t file, uint32_t offset) {
  const SourceFile& f = files_[file];
  auto it = std::upper_bound(f.line_starts.begin(), f.line_starts.end(), offset);
  auto line = uint32_t(it - f.line_starts.begin());
  uint32_t from = f.line_starts[line - 1];
  uint32_t column = 1;
  if (last_.file == file && last_.line == line && last_.offset <= offset) {
    from = last_.offset;
    column = last_.column;
  }
  if (offset - from > kMark) {
    while (marks_.size() <= file) marks_.emplace_back();
    std::vector<uint32_t>& marks = marks_[file];
    if (marks.empty()) {
      marks.reserve(f.text.size() / kMark + 1);
      uint32_t c = 1;
      for (size_t i = 0; i < f.text.size(); ++i) {
        if (i % kMark == 0) marks.push_back(c);
        if (f.text[i] == '\n') {
          c = 1;
        } else if ((static_cast<unsigned char>(f.text[i]) & 0xC0) != 0x80) {
          ++c;
        }
      }
    }
    const uint32_t mark = offset / kMark * kMark;
    if (mark > from) {
      from = mark;
      column = marks[mark / kMark];
    }
  }
  for (uint32_t i = from; i < offset; ++i) {
    if ((static_cast<unsigned char>(f.text[i]) & 0xC0) != 0x80) ++column;
  }
  last_ = Place{file, line, offset, column};
  return {line, column};
}

const Location* SourceMap::find(Span span) const {
  if (span.id == 0 || span.id > spans_.size()) return nullptr;
  return &spans_[span.id - 1];
}

std::string_view SourceMap::line_text(uint32_t file, uint32_t line) const {
  const SourceFile& f = files_[file];
  if (line == 0 || line > f.line_starts.size()) return {};
  size_t begin = f.line_starts[line - 1];
  size_t end = line < f.line_starts.size() ? f.line_starts[line] - 1 : f.text.size();
  return std::string_view(f.text).substr(begin, end - begin);
}

std::string_view SourceMap::text(const Location& loc) const {
  return std::string_view(files_[loc.file].text).substr(loc.begin, loc.end - loc.begin);
}

namespace {

constexpr char32_t kEnd = 0x110000;
// What a byte that starts no well-formed character reads as in total mode.
constexpr char32_t kInvalid = 0x110001;
// `«` and `»`, the marks of an invisible group.
constexpr char32_t kOpenInvisible = 0xAB;
constexpr char32_t kCloseInvisible = 0xBB;

// Rust's whitespace: Unicode's Pattern_White_Space.
bool is_whitespace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

bool is_ascii_id_start(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An ASCII character that starts no token: a control character that is no whitespace, `\`, or a
// backtick.
bool starts_nothing(char32_t c) {
  switch (c) {
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"':
      return false;
    default:
      return c < 0x80 && !is_whitespace(c) && !is_digit(c) && !is_ascii_id_start(c) &&
             !utf8::is_punct_char(c);
  }
}

// Characters `char::escape_debug` writes as `\u{…}` besides the ASCII controls: combining marks
// (Grapheme_Extend) and invisible format characters. Covers the common blocks, not every one.
bool escapes_as_unicode(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x80, 0xA0},     {0xAD, 0xAD},     {0x300, 0x36F},   {0x483, 0x489},     {0x591, 0x5BD},
      {0x610, 0x61C},   {0x64B, 0x65F},   {0x180B, 0x180F}, {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
      {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF},   {0xFE00, 0xFE0F},
      {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE0FFF},
  };
  for (auto [lo, hi] : kRanges) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

// The doc comment's text as proc_macro writes it into its `doc = "…"` literal. A byte that
// starts no well-formed character (only total mode lets one through) is kept as it is.
std::string escape_doc(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    size_t from = i;
    Optional<char32_t> decoded = utf8::decode(StrView(text), i);
    if (!decoded) {
      out += text[i++];
      continue;
    }
    char32_t c = *decoded;
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        if (c < 0x20 || c == 0x7F || escapes_as_unicode(c)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(c));
          out += buf;
        } else {
          out.append(text.substr(from, i - from));
        }
    }
  }
  out += '"';
  return out;
}

// The closing delimiter of an opening one.
char32_t closing(char32_t open) {
  return open == '(' ? ')' : open == '[' ? ']' : open == '{' ? '}' : kCloseInvisible;
}

// Spans over a file of a source map.
class FileSpans final : public SpanMaker {
 public:
  FileSpans(SourceMap& map, uint32_t file) : map_(map), file_(file) {}
  Span make(uint32_t begin, uint32_t end) override { return map_.make_span(file_, begin, end); }

 private:
  SourceMap& map_;
  uint32_t file_;
};

class Lexer {
 public:
  Lexer(std::string_view text, const Options& options, SpanMaker& spans)
      : spans_(spans), options_(options), s_(text) {}

  Result<std::vector<Token>> run();

 private:
  struct Frame {
    char32_t open;
    size_t begin;
    // The index of the group's opening token.
    uint32_t index;
  };

  // The code point at byte `i`, kInvalid where no well-formed one starts (only in total mode,
  // since otherwise the text was checked first), or kEnd past the text.
  char32_t at(size_t i) const {
    if (i >= s_.size()) return kEnd;
    auto b = static_cast<unsigned char>(s_[i]);
    return b < 0x80 ? b : non_ascii_at(i);
  }
  size_t width(size_t i) const {
    if (i >= s_.size()) return 0;
    return static_cast<unsigned char>(s_[i]) < 0x80 ? 1 : non_ascii_width(i);
  }
  // Out of line, so that the ASCII path, nearly every byte of source text, stays small.
  char32_t non_ascii_at(size_t i) const;
  size_t non_ascii_width(size_t i) const;
  char32_t first() const { return at(pos_); }
  char32_t second() const { return at(pos_ + width(pos_)); }
  char32_t third() const {
    size_t j = pos_ + width(pos_);
    return at(j + width(j));
  }
  bool at_end() const { return pos_ >= s_.size(); }
  void bump() { pos_ += width(pos_); }
  bool at_least(Edition e) const { return options_.edition >= e; }

  // XID_Start and XID_Continue, approximated outside ASCII (see the header).
  bool is_id_start(char32_t c) const {
    if (c < 0x80) return is_ascii_id_start(c);
    return c != kEnd && !is_whitespace(c) &&
           !(options_.invisible_groups && (c == kOpenInvisible || c == kCloseInvisible));
  }
  bool is_id_continue(char32_t c) const { return is_id_start(c) || is_digit(c); }
  void eat_id_continue() {
    while (!at_end() && is_id_continue(first())) bump();
  }
  // Whether `$crate` starts at byte `i` and is read as one identifier.
  bool dollar_crate_at(size_t i) const {
    return options_.dollar_crate && s_.substr(i, 6) == "$crate" && !is_id_continue(at(i + 6));
  }
  // Whether the token at the current position is a punct, so that one just before is joint.
  bool punct_follows() const {
    char32_t next = first();
    if (next == '\'' || (next == '/' && (second() == '/' || second() == '*'))) return false;
    if (utf8::is_punct_char(next)) return !dollar_crate_at(pos_);
    return options_.total && starts_nothing(next);
  }

  // An error over bytes [begin, end), or over the character at `begin` when they are equal.
  Error error(size_t begin, size_t end, const std::string& msg) {
    return error(begin, end, StrView(msg));
  }
  Error error(size_t begin, size_t end, const char* msg) { return error(begin, end, StrView(msg)); }
  Error error(size_t begin, size_t end, StrView msg) {
    if (end == begin) end = std::min(s_.size(), begin + std::max<size_t>(1, width(begin)));
    return Error(spans_.make(uint32_t(begin), uint32_t(end)), msg);
  }

  void push(Token::Kind kind, size_t begin, size_t end, char ch = 0, bool flag = false) {
    tokens_.push_back(Token{uint32_t(begin), uint32_t(end), 0, kind, ch, flag});
  }
  void push_literal(size_t begin) { push(Token::Literal, begin, pos_); }
  // A punct of the character at `begin`, which ends at the current position.
  void push_punct(size_t begin, char32_t c) {
    push(Token::Punct, begin, pos_, char(c), punct_follows());
  }

  void skip_shebang();
  // Past whitespace and plain comments; doc comments become tokens. Stops at the next token.
  Status skip_trivia();
  Status block_comment(size_t begin);
  // A doc comment over bytes [begin, end); its text is found again from them (see to_trees).
  void doc_comment(size_t begin, size_t end, bool inner);
  Status token();
  void open(size_t begin, char32_t c);
  Status close(size_t begin, char32_t c);
  // Pops the innermost group, closed by the token over [begin, end).
  void close_group(size_t begin, size_t end, char32_t c);
  Status ident_or_prefixed(size_t begin);
  Status raw_string(size_t begin);
  bool double_quoted();
  bool single_quoted();
  Status quote(size_t begin);
  void number(size_t begin);
  bool eat_decimal_digits();
  bool eat_hex_digits();
  void eat_suffix() {
    if (!is_id_start(first())) return;
    bump();
    eat_id_continue();
  }
  Status punct(size_t begin);

  SpanMaker& spans_;
  Options options_;
  std::string_view s_;
  size_t pos_ = 0;
  std::vector<Frame> frames_;
  std::vector<Token> tokens_;
};

char32_t Lexer::non_ascii_at(size_t i) const {
  if (options_.total) {
    Optional<char32_t> c = utf8::decode(StrView(s_), i);
    return c ? *c : kInvalid;
  }
  auto b = static_cast<unsigned char>(s_[i]);
  size_t n = non_ascii_width(i);
  char32_t c = n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s_[i + k]) & 0x3F);
  return c;
}

size_t Lexer::non_ascii_width(size_t i) const {
  if (options_.total) {
    size_t j = i;
    return utf8::decode(StrView(s_), j) ? j - i : 1;
  }
  auto b = static_cast<unsigned char>(s_[i]);
  return (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
}

Result<std::vector<Token>> Lexer::run() {
  if (s_.size() >= UINT32_MAX) return Error(Span::call_site(), "file too large");
  if (!options_.total) {
    if (auto bad = utf8::find_invalid(StrView(s_))) {
      return error(*bad, *bad + 1, "stream did not contain valid UTF-8");
    }
  }
  frames_.push_back(Frame{0, 0, 0});
  // Rarely does a file hold more than a token per two bytes; pages of the reserve that no token
  // reaches are never touched, so this costs only what is used and spares the copies of growth.
  tokens_.reserve(s_.size() / 2 + 16);
  skip_shebang();
  while (true) {
    TOLVANE_CHECK(skip_trivia());
    if (at_end()) break;
    TOLVANE_CHECK(token());
  }
  if (frames_.size() > 1) {
    if (!options_.total) {
      const Frame& innermost = frames_.back();
      return error(innermost.begin, innermost.begin + 1,
                   "this file contains an unclosed delimiter");
    }
    while (frames_.size() > 1) close_group(s_.size(), s_.size(), closing(frames_.back().open));
  }
  return std::move(tokens_);
}

// `#!` on the first line is a shebang unless what follows it, past whitespace and plain
// comments, is `[`: then it begins an inner attribute.
void Lexer::skip_shebang() {
  if (s_.substr(0, 2) != "#!") return;
  size_t i = 2;
  while (i < s_.size()) {
    if (is_whitespace(at(i))) {
      i += width(i);
    } else if (s_.substr(i, 2) == "//" &&
               (s_.substr(i, 4) == "////" ||
                (s_.substr(i, 3) != "///" && s_.substr(i, 3) != "//!"))) {
      while (i < s_.size() && s_[i] != '\n') ++i;
    } else if (s_.substr(i, 2) == "/*" &&
               !(s_.substr(i, 3) == "/*!" ||
                 (s_.substr(i, 3) == "/**" && s_.substr(i, 4) != "/***" &&
                  s_.substr(i, 4) != "/**/"))) {
      int depth = 1;
      i += 2;
      while (i < s_.size() && depth > 0) {
        if (s_.substr(i, 2) == "/*") {
          ++depth, i += 2;
        } else if (s_.substr(i, 2) == "*/") {
          --depth, i += 2;
        } else {
          ++i;
        }
      }
    } else {
      break;
    }
  }
  if (i < s_.size() && s_[i] == '[') return;
  size_t eol = s_.find('\n');
  pos_ = eol == std::string_view::npos ? s_.size() : eol;
}

Status Lexer::skip_trivia() {
  while (!at_end()) {
    char32_t c = first();
    if (is_whitespace(c)) {
      bump();
    } else if (c == '/' && second() == '/') {
      size_t begin = pos_;
      pos_ += 2;
      bool inner = first() == '!';
      bool outer = first() == '/' && second() != '/';
      size_t eol = s_.find('\n', pos_);
      pos_ = eol == std::string_view::npos ? s_.size() : eol;
      if (inner || outer) doc_comment(begin, pos_, inner);
    } else if (c == '/' && second() == '*') {
      TOLVANE_CHECK(block_comment(pos_));
    } else {
      break;
    }
  }
  return Unit{};
}

Status Lexer::block_comment(size_t begin) {
  pos_ = begin + 2;
  bool inner = first() == '!';
  bool outer = first() == '*' && second() != '*' && second() != '/';
  int depth = 1;
  while (depth > 0) {
    if (at_end()) {
      if (options_.total) return Unit{};
      return error(
          begin, begin + 2,
          inner || outer ? "unterminated block doc-comment" : "unterminated block comment");
    }
    if (first() == '/' && second() == '*') {
      ++depth, pos_ += 2;
    } else if (first() == '*' && second() == '/') {
      --depth, pos_ += 2;
    } else {
      bump();
    }
  }
  if (inner || outer) doc_comment(begin, pos_, inner);
  return Unit{};
}

void Lexer::doc_comment(size_t begin, size_t end, bool inner) {
  push(Token::Doc, begin, end, s_[begin + 1] == '*' ? 'b' : 'l', inner);
}

Status Lexer::token() {
  size_t begin = pos_;
  char32_t c = first();
  switch (c) {
    case '(':
    case '[':
    case '{':
      open(begin, c);
      return Unit{};
    case ')':
    case ']':
    case '}':
      return close(begin, c);
    case '"':
      bump();
      if (!double_quoted() && !options_.total) {
        return error(begin, begin, "unterminated double quote string");
      }
      eat_suffix();
      push_literal(begin);
      return Unit{};
    case '\'':
      return quote(begin);
    case '$':
      if (dollar_crate_at(begin)) {
        pos_ += 6;
        push(Token::Ident, begin, pos_);
        return Unit{};
      }
      break;
    case kOpenInvisible:
      if (options_.invisible_groups) {
        open(begin, c);
        return Unit{};
      }
      break;
    case kCloseInvisible:
      if (options_.invisible_groups) return close(begin, c);
      break;
    default:
      break;
  }
  if (is_digit(c)) {
    number(begin);
    return Unit{};
  }
  if (is_id_start(c)) return ident_or_prefixed(begin);
  if (utf8::is_punct_char(c)) return punct(begin);
  if (options_.total) {
    bump();
    push_punct(begin, c);
    return Unit{};
  }
  String msg = "unknown start of token: ";
  if (c < 0x20 || c == 0x7F) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(c));
    msg += buf;
  } else {
    utf8::append(msg, c);
  }
  return error(begin, begin, msg);
}

void Lexer::open(size_t begin, char32_t c) {
  bump();
  frames_.push_back(Frame{c, begin, uint32_t(tokens_.size())});
  push(Token::Open, begin, pos_, char(c));
}

Status Lexer::close(size_t begin, char32_t c) {
  bump();
  char32_t opener = c == ')' ? '(' : c == ']' ? '[' : c == '}' ? '{' : kOpenInvisible;
  if (frames_.size() == 1) {
    if (options_.total) return Unit{};
    return error(
        begin, begin,
        "unexpected closing delimiter: `" + std::string(s_.substr(begin, pos_ - begin)) + "`");
  }
  if (frames_.back().open != opener && !options_.total) {
    return error(
        begin, begin,
        "mismatched closing delimiter: `" + std::string(s_.substr(begin, pos_ - begin)) + "`");
  }
  close_group(begin, pos_, c);
  return Unit{};
}

void Lexer::close_group(size_t begin, size_t end, char32_t c) {
  Frame f = frames_.back();
  frames_.pop_back();
  auto here = uint32_t(tokens_.size());
  push(Token::Close, begin, end, char(c));
  tokens_[f.index].partner = here;
  tokens_[here].partner = f.index;
}

Status Lexer::ident_or_prefixed(size_t begin) {
  char32_t c = first();
  char32_t c1 = second();
  char32_t c2 = third();
  if (c == 'r' && c1 == '#' && is_id_start(c2)) {
    pos_ += 2;
    bump();
    eat_id_continue();
    push(Token::Ident, begin, pos_);
    return Unit{};
  }
  if (c == 'r' && (c1 == '"' || c1 == '#')) {
    pos_ += 1;
    return raw_string(begin);
  }
  bool c_strings = at_least(Edition::E2021);
  if (c == 'b' || (c == 'c' && c_strings)) {
    const char* what =
        c == 'b' ? "unterminated double quote byte string" : "unterminated double quote c string";
    if (c == 'b' && c1 == '\'') {
      pos_ += 2;
      if (!single_quoted()) {
        if (!options_.total) return error(begin, begin + 2, "unterminated byte constant");
        pos_ = begin + 1;
        push(Token::Ident, begin, pos_);
        return Unit{};
      }
      eat_suffix();
      push_literal(begin);
      return Unit{};
    }
    if (c1 == '"') {
      pos_ += 2;
      if (!double_quoted() && !options_.total) return error(begin, begin + 2, what);
      eat_suffix();
      push_literal(begin);
      return Unit{};
    }
    if (c1 == 'r' && (c2 == '"' || c2 == '#')) {
      pos_ += 2;
      return raw_string(begin);
    }
  }
  bump();
  eat_id_continue();
  std::string_view text = s_.substr(begin, pos_ - begin);
  if (at_least(Edition::E2021) && !options_.total &&
      (first() == '#' || first() == '"' || first() == '\'')) {
    return error(begin, pos_, "prefix `" + std::string(text) + "` is unknown");
  }
  push(Token::Ident, begin, pos_);
  return Unit{};
}

// At the first `#` or `"` after the prefix of a raw string.
Status Lexer::raw_string(size_t begin) {
  size_t prefix_end = pos_;
  size_t hashes = 0;
  while (first() == '#') ++hashes, bump();
  if (hashes > 255 && !options_.total) {
    return error(begin, pos_,
                 "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols, "
                 "but found " +
                     std::to_string(hashes));
  }
  if (first() != '"') {
    if (options_.total) {
      pos_ = prefix_end;
      push(Token::Ident, begin, pos_);
      return Unit{};
    }
    if (at_end()) return error(begin, pos_, "unterminated raw string");
    String msg = "found invalid character; only `#` is allowed in raw string delimitation: ";
    utf8::append(msg, first());
    return error(pos_, pos_, msg);
  }
  bump();
  while (true) {
    size_t quote = s_.find('"', pos_);
    if (quote == std::string_view::npos) {
      if (!options_.total) return error(begin, begin + 1, "unterminated raw string");
      pos_ = s_.size();
      break;
    }
    pos_ = quote + 1;
    size_t closing = 0;
    while (closing < hashes && first() == '#') ++closing, bump();
    if (closing == hashes) break;
  }
  eat_suffix();
  push_literal(begin);
  return Unit{};
}

// After the opening `"`: through the closing one, or false at the end of the text.
bool Lexer::double_quoted() {
  while (!at_end()) {
    char32_t c = first();
    bump();
    if (c == '"') return true;
    if (c == '\\' && (first() == '\\' || first() == '"')) bump();
  }
  return false;
}

// After the opening `'` of a character or byte literal: through the closing one, or false where
// rustc gives up (a `/`, a newline not followed by `'`, the end of the text).
bool Lexer::single_quoted() {
  if (second() == '\'' && first() != '\\') {
    bump();
    bump();
    return true;
  }
  while (!at_end()) {
    char32_t c = first();
    if (c == '\'') {
      bump();
      return true;
    }
    if (c == '/') return false;
    if (c == '\n' && second() != '\'') return false;
    if (c == '\\') bump();
    bump();
  }
  return false;
}

// A lifetime, or a character literal; in total mode, failing both, a punct `'`.
Status Lexer::quote(size_t begin) {
  bump();
  auto lone_quote = [&] {
    pos_ = begin + 1;
    push_punct(begin, '\'');
    return Unit{};
  };
  bool can_be_lifetime = second() != '\'' && (is_id_start(first()) || is_digit(first()));
  if (!can_be_lifetime) {
    if (!single_quoted()) {
      if (options_.total) return lone_quote();
      return error(begin, begin, "unterminated character literal");
    }
    eat_suffix();
    push_literal(begin);
    return Unit{};
  }
  if (first() == 'r' && second() == '#' && is_id_start(third()) && at_least(Edition::E2021)) {
    pos_ += 2;
  }
  bool starts_with_number = is_digit(first());
  bump();
  eat_id_continue();
  if (first() == '\'') {
    bump();
    eat_suffix();
    push_literal(begin);
    return Unit{};
  }
  if (starts_with_number) {
    if (options_.total) return lone_quote();
    return error(begin, pos_, "lifetimes cannot start with a number");
  }
  push(Token::Lifetime, begin, pos_);
  return Unit{};
}

bool Lexer::eat_decimal_digits() {
  bool any = false;
  while (first() == '_' || is_digit(first())) {
    any |= first() != '_';
    bump();
  }
  return any;
}

bool Lexer::eat_hex_digits() {
  bool any = false;
  while (first() == '_' || is_hex_digit(first())) {
    any |= first() != '_';
    bump();
  }
  return any;
}

// rustc's reading of a number: a `.` belongs to it only when neither another `.` nor an
// identifier follows, so `1.31.0` is `1.31` `.` `0` and `1..2` is `1` `..` `2`.
void Lexer::number(size_t begin) {
  char32_t lead = first();
  bump();
  bool done = false;
  if (lead == '0') {
    char32_t c = first();
    if (c == 'b' || c == 'o' || c == 'x') {
      bump();
      bool any = c == 'x' ? eat_hex_digits() : eat_decimal_digits();
      done = !any;
    } else if (is_digit(c) || c == '_') {
      eat_decimal_digits();
    } else if (c != '.' && c != 'e' && c != 'E') {
      done = true;
    }
  } else {
    eat_decimal_digits();
  }
  auto eat_exponent = [this] {
    if (first() == '-' || first() == '+') bump();
    eat_decimal_digits();
  };
  if (!done) {
    if (first() == '.' && second() != '.' && !is_id_start(second())) {
      bump();
      if (is_digit(first())) {
        eat_decimal_digits();
        if (first() == 'e' || first() == 'E') {
          bump();
          eat_exponent();
        }
      }
    } else if (first() == 'e' || first() == 'E') {
      bump();
      eat_exponent();
    }
  }
  eat_suffix();
  push_literal(begin);
}

Status Lexer::punct(size_t begin) {
  char32_t c = first();
  bump();
  if (at_least(Edition::E2024) && !options_.total && c == '#' &&
      (first() == '#' || first() == '"')) {
    return error(
        begin, begin + 2,
        first() == '#' ? "reserved multi-hash token is forbidden" : "invalid string literal");
  }
  push_punct(begin, c);
  return Unit{};
}

Delimiter delimiter_of(char open) {
  switch (open) {
    case '(':
      return Delimiter::Parenthesis;
    case '[':
      return Delimiter::Bracket;
    case '{':
      return Delimiter::Brace;
    default:
      return Delimiter::None;
  }
}

// Tokens [first, last) of `tokens` as trees, each span made by `make(begin, end)`: one per
// token, a group's after its contents, or with `per_tree` one per tree in the order the trees are
// written (see the two to_trees).
template <class MakeSpan>
TokenStream build_trees(std::string_view s, const std::vector<Token>& tokens, size_t first,
                        size_t last, bool per_tree, MakeSpan make) {
  auto text = [&](uint32_t b, uint32_t e) { return s.substr(b, e - b); };
  struct Frame {
    size_t open;
    // The group's span, when made before its contents.
    Span span;
    std::vector<TokenTree> trees;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{SIZE_MAX, Span{}, {}});
  for (size_t i = first; i < last; ++i) {
    const Token& t = tokens[i];
    std::vector<TokenTree>& out = stack.back().trees;
    switch (t.kind) {
      case Token::Ident:
        out.emplace_back(Ident(StrView(text(t.begin, t.end)), make(t.begin, t.end)));
        break;
      case Token::Literal:
        out.emplace_back(Literal::from_source(StrView(text(t.begin, t.end)), make(t.begin, t.end)));
        break;
      case Token::Punct: {
        Punct p(char32_t(static_cast<unsigned char>(t.ch)),
                t.flag ? Spacing::Joint : Spacing::Alone);
        p.set_span(make(t.begin, t.end));
        out.emplace_back(p);
        break;
      }
      case Token::Lifetime: {
        Span tick_span = make(t.begin, per_tree ? t.begin + 1 : t.end);
        Span name_span = per_tree ? make(t.begin + 1, t.end) : tick_span;
        Punct tick('\'', Spacing::Joint);
        tick.set_span(tick_span);
        out.emplace_back(tick);
        out.emplace_back(Ident(StrView(text(t.begin + 1, t.end)), name_span));
        break;
      }
      case Token::Doc: {
        Span sp = make(t.begin, t.end);
        auto next = [&] { return per_tree ? make(t.begin, t.end) : sp; };
        Punct pound('#', Spacing::Alone);
        pound.set_span(sp);
        out.emplace_back(pound);
        if (t.flag) {
          Punct bang('!', Spacing::Alone);
          bang.set_span(next());
          out.emplace_back(bang);
        }
        Span group_span = next();
        Span doc_span = next();
        Punct eq('=', Spacing::Alone);
        eq.set_span(next());
        Span literal_span = next();
        TokenStream attr;
        attr.push(Ident("doc", doc_span));
        attr.push(eq);
        attr.push(Literal::from_source(
            StrView(escape_doc(text(t.begin + 3, t.ch == 'b' ? t.end - 2 : t.end))), literal_span));
        Group g(Delimiter::Bracket, std::move(attr));
        g.set_span(group_span);
        out.emplace_back(std::move(g));
        break;
      }
      case Token::Open:
        stack.push_back(Frame{i, per_tree ? make(t.begin, tokens[t.partner].end) : Span{}, {}});
        break;
      case Token::Close: {
        if (stack.size() == 1) break;
        Frame f = std::move(stack.back());
        stack.pop_back();
        const Token& open = tokens[f.open];
        Group g(delimiter_of(open.ch),
                TokenStream::from_iter(std::make_move_iterator(f.trees.begin()),
                                       std::make_move_iterator(f.trees.end())));
        g.set_span(per_tree ? f.span : make(open.begin, t.end));
        stack.back().trees.emplace_back(std::move(g));
        break;
      }
    }
  }
  // A range that ends inside a group keeps what it has of it, unclosed groups flattened away.
  while (stack.size() > 1) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    for (TokenTree& t : f.trees) stack.back().trees.push_back(std::move(t));
  }
  std::vector<TokenTree>& trees = stack.back().trees;
  return TokenStream::from_iter(std::make_move_iterator(trees.begin()),
                                std::make_move_iterator(trees.end()));
}

}  // namespace

Result<std::vector<Token>> lex_tokens(SourceMap& map, uint32_t file, Edition edition) {
  FileSpans spans(map, file);
  Options options;
  options.edition = edition;
  return Lexer(map.file(file).text, options, spans).run();
}

TokenStream to_trees(SourceMap& map, uint32_t file, const std::vector<Token>& tokens, size_t first,
                     size_t last) {
  // Spans are made in the order the tree lexer made them, a group's after its contents.
  return build_trees(map.file(file).text, tokens, first, last, false,
                     [&](uint32_t b, uint32_t e) { return map.make_span(file, b, e); });
}

Result<TokenStream> lex(SourceMap& map, uint32_t file, Edition edition) {
  Result<std::vector<Token>> tokens = lex_tokens(map, file, edition);
  if (!tokens.ok()) return tokens.take_error();
  return to_trees(map, file, tokens.value(), 0, tokens.value().size());
}

Result<std::vector<Token>> lex_tokens(std::string_view text, const Options& options,
                                      SpanMaker& spans) {
  return Lexer(text, options, spans).run();
}

TokenStream to_trees(std::string_view text, const std::vector<Token>& tokens, SpanMaker& spans) {
  return build_trees(text, tokens, 0, tokens.size(), true,
                     [&](uint32_t b, uint32_t e) { return spans.make(b, e); });
}

Result<TokenStream> lex(std::string_view text, const Options& options, SpanMaker& spans) {
  Result<std::vector<Token>> tokens = lex_tokens(text, options, spans);
  if (!tokens.ok()) return tokens.take_error();
  return to_trees(text, tokens.value(), spans);
}

}  // namespace tolvane::lexer
