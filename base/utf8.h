// UTF-8 and punctuation helpers shared by the hosts: the token model, the C interface and the
// source lexer all check and produce the same text.
#pragma once

#include <cstddef>

#include "base/base.h"

namespace tolvane::utf8 {

// Appends the encoding of the scalar value `c`.
inline void append(String& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the scalar that starts at `s[i]` and moves `i` past it; nothing, with `i` unchanged,
// when no well-formed scalar starts there (overlongs, surrogates and values past U+10FFFF
// included).
inline Optional<char32_t> decode(StrView s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c0 = byte(i);
  if (c0 < 0x80) {
    ++i;
    return c0;
  }
  size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC2 ? 2 : 0;
  if (len == 0 || c0 > 0xF4 || s.size() - i < len) return kNone;
  char32_t c = c0 & (0x7Fu >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return kNone;
    c = (c << 6) | (byte(i + k) & 0x3Fu);
  }
  static const char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNone;
  i += len;
  return c;
}

// The offset of the first byte at which no well-formed scalar starts, if any.
inline Optional<size_t> find_invalid(StrView s) {
  const char* p = s.data();
  for (size_t i = 0; i < s.size();) {
    // ASCII, nearly every byte of source text, is valid without decoding.
    if (static_cast<unsigned char>(p[i]) < 0x80) {
      ++i;
      continue;
    }
    if (!decode(s, i)) return i;
  }
  return kNone;
}

inline bool is_valid(StrView s) { return !find_invalid(s); }

// Whether `c` is one of the characters a punct token can hold.
inline bool is_punct_char(char32_t c) {
  switch (c) {
    case '=':
    case '<':
    case '>':
    case '!':
    case '~':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '^':
    case '&':
    case '|':
    case '@':
    case '.':
    case ',':
    case ';':
    case ':':
    case '#':
    case '$':
    case '?':
    case '\'':
      return true;
    default:
      return false;
  }
}

}  // namespace tolvane::utf8
