// A text lexed as a file of its own, as the tools' tests read one: the source map that holds it,
// its id there, and its tokens or the lexer's error.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/base_ostream.h"
#include "source/lexer.h"
#include "src/expand.h"

namespace tolvane::test {

struct Lexed {
  // Lexes `text` as the file `name`, as of the 2021 edition.
  explicit Lexed(std::string_view text, const char* name = "lib.rs")
      : file(map.add_file(name, text)), tokens(lexer::lex_tokens(map, file)) {}
  lexer::SourceMap map;
  uint32_t file;
  Result<std::vector<lexer::Token>> tokens;
};

// The selector `text` (as written inside `cfg!(..)`), lexed and read; a text that does not read
// fails the calling test.
inline Expr selector(std::string_view text) {
  lexer::SourceMap map;
  Result<TokenStream> tokens = lexer::lex(map, map.add_file("selector", text));
  EXPECT_TRUE(tokens.ok()) << text;
  Result<Expr> e = expand::read_cfg_input(tokens.take(), time::Today::fixed(Date{2025, 2, 25}));
  EXPECT_TRUE(e.ok()) << text << ": " << e.error().msg;
  return e.take();
}

}  // namespace tolvane::test
