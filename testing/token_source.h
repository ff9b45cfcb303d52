// Helpers shared by the tests of every layer: Rust-like text lexed into token streams whose
// every token has a span of its own, the source text a span stands for, a fake host with lazily
// resolved streams, and a decoder of Rust string literals.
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

#include "base/base_ostream.h"
#include "base/token_stream.h"
#include "source/lexer.h"

namespace tolvane::test {

template <class E>
constexpr auto has_msg(int) -> decltype(std::declval<const E&>().msg, bool()) {
  return true;
}
template <class E>
constexpr bool has_msg(...) {
  return false;
}

// Lexes Rust-like text into token streams the way rustc would hand them over (the source
// lexer's rules, see source/lexer.h), with invisible groups written `« »` as `dump` renders
// them. Every token, groups included, gets a fresh span id, a group's before its contents, so
// each span can be traced back to the text it stands for. A text that does not lex is a test
// failure and an empty stream.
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

  // Hands out the ids of one text and records the bytes each covers.
  struct Spans final : lexer::SpanMaker {
    Spans(Source& of, size_t in, uint32_t first_id) : source(of), text(in), next(first_id) {}
    Span make(uint32_t begin, uint32_t end) override {
      source.record(next, text, begin, end);
      return Span{next++};
    }
    Source& source;
    size_t text;
    uint32_t next;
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
  Spans spans(*this, ti, first_id);
  lexer::Options options;
  options.invisible_groups = true;
  Result<TokenStream> r = lexer::lex(texts_.back(), options, spans);
  next_id_ = std::max(next_id_, spans.next);
  if (!r.ok()) {
    ADD_FAILURE() << "cannot lex: " << describe(r) << " in: " << text;
    return TokenStream();
  }
  return r.take();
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
