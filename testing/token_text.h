// Fuzz inputs as text: a small, total lexer from bytes to tokens, and the comparisons the fuzz
// properties are stated in.
//
// Every byte string lexes to some token stream, so a mutated input never goes to waste, and the
// text is the one `dump` prints, so a dump can be pasted back as an input. Tokens split the way
// rustc's proc-macro interface splits them (`1.34.0` is the literal 1.34, `.`, the literal 0;
// `2025-01-01` is three literals and two puncts). `«` and `»` open and close an invisible group;
// `r#x` is a raw identifier; `$crate` is one identifier, as the compiler hands it to a macro; a
// punct directly followed by another is joint. Bytes the lexer has no
// rule for become puncts of their own value and non-ASCII bytes become identifier text, valid
// UTF-8 or not, so the core also meets text no real host would hand it.
//
// Header-only so that the unit tests can replay a fuzz input through the very same code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/token.h"

namespace tolvane::fuzz {

// Hands out distinct spans: the call site is 0, every lexed token gets the next one from 1.
struct SpanCounter {
  uint32_t next = 1;
  Span take() { return Span{next++}; }
};

namespace detail {

inline bool is_alpha(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// The two-byte UTF-8 forms of « (C2 AB) and » (C2 BB).
inline bool is_open_invisible(std::string_view s, size_t i) {
  return i + 1 < s.size() && s[i] == '\xC2' && s[i + 1] == '\xAB';
}
inline bool is_close_invisible(std::string_view s, size_t i) {
  return i + 1 < s.size() && s[i] == '\xC2' && s[i + 1] == '\xBB';
}
inline bool is_ident_char(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (is_alpha(c) || is_digit(c)) return true;
  return c >= 0x80 && !is_open_invisible(s, i) && !is_close_invisible(s, i);
}
inline bool is_ident_start(std::string_view s, size_t i) {
  return i < s.size() && !is_digit(static_cast<unsigned char>(s[i])) && is_ident_char(s, i);
}
inline bool is_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}
// Whatever starts no identifier, number, string, char, group or space is a punct.
inline bool is_punct_at(std::string_view s, size_t i) {
  if (i >= s.size()) return false;
  auto c = static_cast<unsigned char>(s[i]);
  if (is_space(c) || is_delimiter(c) || is_ident_char(s, i) || c == '"') return false;
  return !is_open_invisible(s, i) && !is_close_invisible(s, i);
}

// The end of a string body that starts after its opening quote at `i`, past the closing quote;
// an unterminated string runs to the end.
inline size_t skip_quoted(std::string_view s, size_t i, char quote) {
  while (i < s.size()) {
    if (s[i] == '\\') {
      i += 2;
      continue;
    }
    if (s[i] == quote) return i + 1;
    ++i;
  }
  return s.size();
}

// The end of a raw string `r#…#"…"#…#` whose hashes start at `i`; nothing when no quote follows.
inline size_t skip_raw(std::string_view s, size_t i) {
  size_t hashes = 0;
  while (i < s.size() && s[i] == '#') {
    ++hashes;
    ++i;
  }
  if (i >= s.size() || s[i] != '"') return 0;
  std::string close = "\"" + std::string(hashes, '#');
  size_t end = s.find(close, i + 1);
  return end == std::string_view::npos ? s.size() : end + close.size();
}

// A literal's end if one starts at `i`, else 0.
inline size_t literal_end(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  char c = s[i];
  if (is_digit(static_cast<unsigned char>(c))) {
    size_t k = i + 1;
    while (k < s.size() && (is_digit(static_cast<unsigned char>(s[k])) ||
                            is_alpha(static_cast<unsigned char>(s[k]))))
      ++k;
    // A fraction, as rustc takes it: `1.34` and `1.` are literals, `1..2` and `1.x` are not.
    if (at(k) == '.' && at(k + 1) != '.' && !is_ident_start(s, k + 1)) {
      ++k;
      while (k < s.size() && (is_digit(static_cast<unsigned char>(s[k])) ||
                              is_alpha(static_cast<unsigned char>(s[k]))))
        ++k;
    }
    return k;
  }
  if (c == '"') return skip_quoted(s, i + 1, '"');
  if (c == '\'') {
    // A char literal: one character or escape, then the closing quote. Else a lifetime's quote.
    size_t k = i + 1;
    if (at(k) == '\\') {
      size_t close = s.find('\'', k + 2);
      return close == std::string_view::npos || close > k + 12 ? 0 : close + 1;
    }
    if (k >= s.size() || s[k] == '\'') return 0;
    size_t len = 1;
    auto b = static_cast<unsigned char>(s[k]);
    if (b >= 0xF0)
      len = 4;
    else if (b >= 0xE0)
      len = 3;
    else if (b >= 0xC0)
      len = 2;
    return at(k + len) == '\'' ? k + len + 1 : 0;
  }
  // Prefixed strings: b"", b'', c"", r"", r#""#, br"", cr"".
  size_t k = i;
  if (c == 'b' || c == 'c') ++k;
  bool raw = at(k) == 'r';
  if (raw) ++k;
  if (k == i) return 0;
  if (raw) return at(k) == '"' || at(k) == '#' ? skip_raw(s, k) : 0;
  if (at(k) == '"') return skip_quoted(s, k + 1, '"');
  if (c == 'b' && at(k) == '\'') return skip_quoted(s, k + 1, '\'');
  return 0;
}

}  // namespace detail

// The tokens of `text`. Unbalanced closers close the innermost open group whatever their kind,
// or are dropped at the top level; groups still open at the end are closed there.
inline TokenStream lex(std::string_view text, SpanCounter& spans) {
  using namespace detail;
  struct Open {
    Delimiter delimiter;
    Span span;
    TokenStream stream;
  };
  std::vector<Open> stack;
  stack.push_back(Open{Delimiter::None, Span{}, TokenStream()});
  auto emit = [&stack](TokenTree t) { stack.back().stream.push(std::move(t)); };
  auto close = [&stack, &emit]() {
    Open top = std::move(stack.back());
    stack.pop_back();
    Group g(top.delimiter, std::move(top.stream));
    g.set_span(top.span);
    emit(std::move(g));
  };
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (is_space(c)) {
      ++i;
      continue;
    }
    Delimiter opens = Delimiter::None;
    bool is_open = true;
    size_t width = 1;
    if (c == '(')
      opens = Delimiter::Parenthesis;
    else if (c == '{')
      opens = Delimiter::Brace;
    else if (c == '[')
      opens = Delimiter::Bracket;
    else if (is_open_invisible(text, i))
      width = 2;
    else
      is_open = false;
    if (is_open) {
      stack.push_back(Open{opens, spans.take(), TokenStream()});
      i += width;
      continue;
    }
    if (c == ')' || c == ']' || c == '}' || is_close_invisible(text, i)) {
      if (stack.size() > 1) close();
      i += c == ')' || c == ']' || c == '}' ? 1 : 2;
      continue;
    }
    if (size_t end = literal_end(text, i)) {
      emit(Literal::from_source(StrView(text.substr(i, end - i)), spans.take()));
      i = end;
      continue;
    }
    if (is_ident_start(text, i)) {
      size_t k = i;
      if (text[i] == 'r' && i + 1 < text.size() && text[i + 1] == '#' &&
          is_ident_start(text, i + 2)) {
        k = i + 2;
      }
      while (k < text.size() && is_ident_char(text, k)) ++k;
      emit(Ident(StrView(text.substr(i, k - i)), spans.take()));
      i = k;
      continue;
    }
    if (c == '$' && text.substr(i + 1, 5) == "crate" &&
        (i + 6 >= text.size() || !is_ident_char(text, i + 6))) {
      emit(Ident("$crate", spans.take()));
      i += 6;
      continue;
    }
    // A punct: a lifetime's quote is joint to its name, any punct to a punct right after it.
    bool joint = is_punct_at(text, i + 1) || (c == '\'' && is_ident_start(text, i + 1));
    Punct p(static_cast<char32_t>(c), joint ? Spacing::Joint : Spacing::Alone);
    p.set_span(spans.take());
    emit(std::move(p));
    ++i;
  }
  while (stack.size() > 1) close();
  return std::move(stack.back().stream);
}

// The trees a cursor yields from `stream`: invisible groups dissolved, at any depth of
// invisible nesting; groups with delimiters kept whole.
inline std::vector<TokenTree> flatten(const TokenStream& stream) {
  std::vector<TokenTree> out;
  std::vector<std::vector<TokenTree>> stack;
  std::vector<size_t> pos;
  stack.push_back(std::vector<TokenTree>(stream.trees()));
  pos.push_back(0);
  while (!stack.empty()) {
    if (pos.back() == stack.back().size()) {
      stack.pop_back();
      pos.pop_back();
      continue;
    }
    TokenTree t = stack.back()[pos.back()++];
    if (t.is_group(Delimiter::None)) {
      stack.push_back(std::vector<TokenTree>(t.group()->stream().trees()));
      pos.push_back(0);
      continue;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Whether two trees are the same token with the same span, ignoring contents of groups.
inline bool same_token(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  switch (a.kind()) {
    case TokenTree::Kind::Ident:
      return a.ident()->to_string() == b.ident()->to_string();
    case TokenTree::Kind::Literal:
      return a.literal()->to_string() == b.literal()->to_string();
    case TokenTree::Kind::Punct:
      return a.punct()->as_char() == b.punct()->as_char() &&
             a.punct()->spacing() == b.punct()->spacing();
    case TokenTree::Kind::Group:
      return a.group()->delimiter() == b.group()->delimiter();
  }
  return false;
}

// Whether two lists of trees are equal token for token, span for span, at every depth. Walks
// with an explicit stack, since fuzz inputs nest deeper than the native stack allows.
inline bool same_trees(std::vector<TokenTree> a, std::vector<TokenTree> b) {
  struct Frame {
    std::vector<TokenTree> a, b;
    size_t i = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(a), std::move(b), 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.a.size() != f.b.size()) return false;
    if (f.i == f.a.size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& x = f.a[f.i];
    const TokenTree& y = f.b[f.i];
    ++f.i;
    if (!same_token(x, y)) return false;
    if (x.kind() == TokenTree::Kind::Group) {
      Frame inner{std::vector<TokenTree>(x.group()->stream().trees()),
                  std::vector<TokenTree>(y.group()->stream().trees()), 0};
      stack.push_back(std::move(inner));
    }
  }
  return true;
}

inline bool same_stream(const TokenStream& a, const TokenStream& b) {
  return same_trees(std::vector<TokenTree>(a.trees()), std::vector<TokenTree>(b.trees()));
}

}  // namespace tolvane::fuzz
