// A text lexed as a file of its own, as the tools' tests read one: the source map that holds it,
// its id there, and its tokens or the lexer's error.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "source/lexer.h"

namespace tolvane::test {

struct Lexed {
  // Lexes `text` as the file `name`, as of the 2021 edition.
  explicit Lexed(std::string_view text, const char* name = "lib.rs")
      : file(map.add_file(name, text)), tokens(lexer::lex_tokens(map, file)) {}
  lexer::SourceMap map;
  uint32_t file;
  Result<std::vector<lexer::Token>> tokens;
};

}  // namespace tolvane::test
