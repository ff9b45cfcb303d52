// Small questions about a lexed file's tokens, asked by index: an index past the end answers no.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "source/lexer.h"

namespace tolvane::tokens {

// The source of `t` in `text`, the text it was lexed from.
inline std::string_view text_of(std::string_view text, const lexer::Token& t) {
  return text.substr(t.begin, t.end - t.begin);
}

// Whether token `i` is the punctuation `c`.
inline bool is_punct(const std::vector<lexer::Token>& t, size_t i, char c) {
  return i < t.size() && t[i].kind == lexer::Token::Punct && t[i].ch == c;
}

// Whether tokens `i` and `i + 1` are a path's `::`.
inline bool is_sep(const std::vector<lexer::Token>& t, size_t i) {
  return is_punct(t, i, ':') && t[i].flag && is_punct(t, i + 1, ':');
}

// Whether token `i` is the identifier `word` of `text`.
inline bool is_ident(std::string_view text, const std::vector<lexer::Token>& t, size_t i,
                     std::string_view word) {
  return i < t.size() && t[i].kind == lexer::Token::Ident && text_of(text, t[i]) == word;
}

}  // namespace tolvane::tokens
