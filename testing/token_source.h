// Helpers shared by the tests of every layer: a compact lexer of Rust-like text into token
// streams whose every token has a span of its own, the source text a span stands for, a fake host
// with lazily resolved streams, and a decoder of Rust string literals. Uses only the token model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/base_ostream.h"
#include "host/token.h"

namespace tolvane::test {

// Lexes a Rust-like text into a token stream the way rustc would hand it over: identifiers (raw
// ones keep `r#`), number literals (`1.31.0` is `1.31` `.` `0`; `1.` alone is one literal),
// string, byte string and char literals, punctuation (joint when another punctuation character
// follows directly), groups `( )`, `[ ]`, `{ }` and invisible groups `« »` (as `dump` renders
// them). Every token, groups included, gets a fresh span id, so each span can be traced back to
// the text it stands for. The lexer keeps its own stack, so depth in the text costs no native
// stack.
template <class E>
constexpr auto has_msg(int) -> decltype(std::declval<const E&>().msg, bool()) {
  return true;
}
template <class E>
constexpr bool has_msg(...) {
  return false;
}

class Source {
 public:
  // Lexes `text`; span ids continue after the highest one handed out so far (the first is 1).
  TokenStream operator()(std::string_view text) { return lex(text, next_id_); }
  // Lexes `text` with span ids from `first_id` on, to make the ids in expected dumps obvious.
  TokenStream lex(std::string_view text, uint32_t first_id);

  // The one tree that `text` lexes to.
  TokenTree tree(std::string_view text) {
    std::vector<TokenTree> trees((*this)(text).trees());
    if (trees.size() != 1) ADD_FAILURE() << "not one tree: " << text;
    return trees.at(0);
  }
  Group group(std::string_view text) { return *tree(text).group(); }
  Ident ident(std::string_view text) { return *tree(text).ident(); }

  // The text of the token with span `s`; "<call site>" for the call site.
  std::string text(Span s) const {
    if (s == Span::call_site()) return "<call site>";
    auto it = ranges_.find(s.id);
    if (it == ranges_.end()) return "<span " + std::to_string(s.id) + ">";
    const Range& r = it->second;
    return texts_[r.text].substr(r.begin, r.end - r.begin);
  }
  // The text from the start of `begin`'s token to the end of `end`'s.
  std::string covered(Span begin, Span end) const {
    if (begin == end) return text(begin);
    auto b = ranges_.find(begin.id);
    auto e = ranges_.find(end.id);
    if (b != ranges_.end() && e != ranges_.end() && b->second.text == e->second.text &&
        b->second.begin <= e->second.end) {
      return texts_[b->second.text].substr(b->second.begin, e->second.end - b->second.begin);
    }
    return text(begin) + " .. " + text(end);
  }
  // "<message> @ <covered text>".
  // Any error record with `msg`, `begin` and `end`, or a result that may hold one ("ok").
  template <class E>
  std::string describe(const E& e) const {
    if constexpr (has_msg<E>(0)) {
      return std::string(e.msg) + " @ " + covered(e.begin, e.end);
    } else {
      return e.ok() ? std::string("ok") : describe(e.error());
    }
  }

 private:
  struct Range {
    size_t text;
    size_t begin;
    size_t end;
  };

  void record(uint32_t id, size_t text, size_t begin, size_t end) {
    if (!ranges_.emplace(id, Range{text, begin, end}).second) {
      ADD_FAILURE() << "span id " << id << " handed out twice";
    }
  }

  std::deque<std::string> texts_;
  std::map<uint32_t, Range> ranges_;
  uint32_t next_id_ = 1;
};

inline TokenStream Source::lex(std::string_view text, uint32_t first_id) {
  const size_t ti = texts_.size();
  texts_.emplace_back(text);
  uint32_t id = first_id;
  struct Open {
    Delimiter delimiter;
    size_t begin;
    uint32_t id;
    TokenStream stream;
  };
  std::vector<Open> stack;
  stack.push_back(Open{Delimiter::None, 0, 0, TokenStream()});

  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  auto starts = [&](size_t k, std::string_view s) { return text.substr(k, s.size()) == s; };
  auto is_ident_start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  auto is_ident_char = [&](char c) { return is_ident_start(c) || (c >= '0' && c <= '9'); };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  auto is_op = [](char c) {
    return c != '\0' &&
           std::string_view("=<>!~+-*/%^&|@.,;:#$?'").find(c) != std::string_view::npos;
  };
  auto emit = [&](TokenTree t, size_t begin, size_t end) {
    uint32_t span = id++;
    t.set_span(Span{span});
    record(span, ti, begin, end);
    stack.back().stream.push(std::move(t));
  };
  // The end of a quoted literal whose opening quote is at `k`.
  auto quoted_end = [&](size_t k, char quote) {
    size_t j = k + 1;
    while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
    return std::min(j + 1, text.size());
  };

  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '(' || c == '[' || c == '{' || starts(i, "\xC2\xAB")) {
      Delimiter d = c == '('   ? Delimiter::Parenthesis
                    : c == '[' ? Delimiter::Bracket
                    : c == '{' ? Delimiter::Brace
                               : Delimiter::None;
      stack.push_back(Open{d, i, id++, TokenStream()});
      i += d == Delimiter::None ? 2 : 1;
      continue;
    }
    if (c == ')' || c == ']' || c == '}' || starts(i, "\xC2\xBB")) {
      Delimiter d = c == ')'   ? Delimiter::Parenthesis
                    : c == ']' ? Delimiter::Bracket
                    : c == '}' ? Delimiter::Brace
                               : Delimiter::None;
      size_t end = i + (d == Delimiter::None ? 2 : 1);
      if (stack.size() < 2 || stack.back().delimiter != d) {
        ADD_FAILURE() << "unbalanced delimiter at " << i << " in: " << text;
        return TokenStream();
      }
      Open open = std::move(stack.back());
      stack.pop_back();
      Group g(open.delimiter, std::move(open.stream));
      g.set_span(Span{open.id});
      record(open.id, ti, open.begin, end);
      stack.back().stream.push(std::move(g));
      i = end;
      continue;
    }
    if (c == 'r' && at(i + 1) == '#' && is_ident_start(at(i + 2))) {
      size_t j = i + 2;
      while (is_ident_char(at(j))) ++j;
      emit(Ident(StrView(text.substr(i, j - i)), Span{}), i, j);
      i = j;
      continue;
    }
    if (is_ident_start(c)) {
      size_t j = i;
      while (is_ident_char(at(j))) ++j;
      std::string_view word = text.substr(i, j - i);
      if ((word == "b" || word == "c") && (at(j) == '"' || (word == "b" && at(j) == '\''))) {
        size_t end = quoted_end(j, at(j));
        emit(Literal::from_source(StrView(text.substr(i, end - i)), Span{}), i, end);
        i = end;
        continue;
      }
      emit(Ident(StrView(word), Span{}), i, j);
      i = j;
      continue;
    }
    if (is_digit(c)) {
      size_t j = i;
      while (is_ident_char(at(j))) ++j;
      if (at(j) == '.' && is_digit(at(j + 1))) {
        ++j;
        while (is_ident_char(at(j))) ++j;
      } else if (at(j) == '.' && at(j + 1) != '.' && !is_ident_start(at(j + 1))) {
        ++j;
      }
      emit(Literal::from_source(StrView(text.substr(i, j - i)), Span{}), i, j);
      i = j;
      continue;
    }
    if (c == '"' || (c == '\'' && (at(i + 2) == '\'' || at(i + 1) == '\\'))) {
      size_t end = quoted_end(i, c);
      emit(Literal::from_source(StrView(text.substr(i, end - i)), Span{}), i, end);
      i = end;
      continue;
    }
    if (is_op(c)) {
      emit(Punct(static_cast<unsigned char>(c), is_op(at(i + 1)) ? Spacing::Joint : Spacing::Alone),
           i, i + 1);
      ++i;
      continue;
    }
    ADD_FAILURE() << "cannot lex '" << c << "' at " << i << " in: " << text;
    return TokenStream();
  }
  if (stack.size() != 1) {
    ADD_FAILURE() << "unclosed group in: " << text;
    return TokenStream();
  }
  next_id_ = std::max(next_id_, id);
  return std::move(stack.front().stream);
}

// `n` copies of `s`.
inline std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t k = 0; k < n; ++k) out += s;
  return out;
}

// `inner` wrapped in `depth` groups with delimiter `d`, built without recursion.
inline TokenStream nest(size_t depth, Delimiter d, TokenStream inner) {
  for (size_t k = 0; k < depth; ++k) inner = TokenStream(Group(d, std::move(inner)));
  return inner;
}

// A host that keeps streams by handle and counts how often it is asked to resolve one, so that
// tests can tell whether a stream stayed lazy.
class FakeHost : public HostStreams {
 public:
  HostRef add(const TokenStream& stream) {
    streams_.push_back(stream.trees());
    return HostRef{this, uint32_t(streams_.size())};
  }
  void append_trees(uint32_t handle, Vec<TokenTree>& out) const override {
    ++resolve_calls;
    if (handle == 0 || handle > streams_.size()) return;
    for (const TokenTree& t : streams_[handle - 1]) out.push_back(t);
  }
  bool is_empty(uint32_t handle) const override {
    return handle == 0 || handle > streams_.size() || streams_[handle - 1].empty();
  }

  mutable int resolve_calls = 0;

 private:
  std::vector<Vec<TokenTree>> streams_;
};

// Strict UTF-8: the scalar at `s[i]`, advancing `i`, or nothing for any malformed sequence.
inline std::optional<char32_t> next_scalar(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t v = len == 1 ? c : c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    v = (v << 6) | (byte(i + k) & 0x3F);
  }
  const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < min[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  i += len;
  return v;
}

inline void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// The value of the Rust string literal `text`, as rustc would read it, or nothing when rustc
// would reject it: not valid UTF-8, no surrounding quotes, an unescaped quote, a bare carriage
// return, an unknown escape, or a `\u{…}` that is no Unicode scalar.
inline std::optional<std::string> rust_string_value(std::string_view text) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string_view body = text.substr(1, text.size() - 2);
  std::string out;
  auto hex = [](char h) -> int {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
  };
  size_t i = 0;
  while (i < body.size()) {
    std::optional<char32_t> c = next_scalar(body, i);
    if (!c || *c == '"' || *c == '\r') return std::nullopt;
    if (*c != '\\') {
      put_utf8(out, *c);
      continue;
    }
    if (i >= body.size()) return std::nullopt;
    char e = body[i++];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '0':
        out += '\0';
        break;
      case '\'':
        out += '\'';
        break;
      case '"':
        out += '"';
        break;
      case '\n':
        while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n')) ++i;
        break;
      case 'x': {
        if (i + 2 > body.size() || hex(body[i]) < 0 || hex(body[i + 1]) < 0) return std::nullopt;
        int v = hex(body[i]) * 16 + hex(body[i + 1]);
        if (v > 0x7F) return std::nullopt;
        out += char(v);
        i += 2;
        break;
      }
      case 'u': {
        if (i >= body.size() || body[i] != '{') return std::nullopt;
        size_t close = body.find('}', i);
        if (close == std::string_view::npos) return std::nullopt;
        char32_t v = 0;
        int digits = 0;
        for (size_t k = i + 1; k < close; ++k) {
          if (body[k] == '_' && digits > 0) continue;
          if (hex(body[k]) < 0 || ++digits > 6) return std::nullopt;
          v = v * 16 + char32_t(hex(body[k]));
        }
        if (digits == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
        put_utf8(out, v);
        i = close + 1;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace tolvane::test
