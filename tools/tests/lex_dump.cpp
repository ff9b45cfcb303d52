// Prints the tokens inside every top-level brace group of a Rust file in the format of
// tests/lexer/token_dump.rs (puncts are ASCII), so that the lexer's view of the file can be
// compared with rustc's.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/base_ostream.h"
#include "source/lexer.h"

namespace {

using tolvane::Delimiter;
using tolvane::Spacing;
using tolvane::TokenStream;
using tolvane::TokenTree;
using tolvane::lexer::Location;
using tolvane::lexer::SourceMap;

// Appends one line per token to `out`, depth first: a group's own line comes before those of its
// contents, which are indented two spaces further. `stream` must have been lexed into `map`, since
// each token's line and column are looked up there by its span.
void walk(const SourceMap& map, const TokenStream& stream, int depth, std::string& out) {
  for (const TokenTree& t : stream.trees()) {
    out.append(size_t(2 * depth), ' ');
    const Location* loc = map.find(t.span());
    std::string at = std::to_string(loc->line) + ":" + std::to_string(loc->column) + "-" +
                     std::to_string(loc->end_line) + ":" + std::to_string(loc->end_column);
    switch (t.kind()) {
      case TokenTree::Kind::Group: {
        // Indexed by the delimiter's numeric value, so the order here must stay that of the
        // `Delimiter` enumerators.
        static const char* const kNames[] = {"()", "{}", "[]", "none"};
        out += std::string("group ") + kNames[int(t.group()->delimiter())] + " " + at + "\n";
        walk(map, t.group()->stream(), depth + 1, out);
        break;
      }
      case TokenTree::Kind::Ident:
        out += "ident " + std::string(t.ident()->to_string()) + " " + at + "\n";
        break;
      case TokenTree::Kind::Punct:
        out += "punct ";
        out += char(t.punct()->as_char());
        // The spacing is part of the dump because it tells `::` from two separate colons: the
        // first colon of a path separator is joint.
        out += t.punct()->spacing() == Spacing::Joint ? " joint " : " alone ";
        out += at + "\n";
        break;
      case TokenTree::Kind::Literal:
        out += "literal " + std::string(t.literal()->to_string()) + " " + at + "\n";
        break;
    }
  }
}

}  // namespace

// Exits with 2 on wrong usage, 1 when the file does not lex and 0 otherwise. The dump is built in
// memory and written only at the end, so a lexing error leaves standard output empty.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tolvane_lex_dump FILE\n";
    return 2;
  }
  // Binary mode keeps the bytes as they are on disk, with no line ending translated before the
  // lexer counts columns.
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  SourceMap map;
  // The text has to be in the map before lexing: `lex` gets only the file's number, and the error
  // position below is found through the same map.
  uint32_t file = map.add_file(argv[1], text.str());
  tolvane::Result<TokenStream> r = tolvane::lexer::lex(map, file);
  if (!r.ok()) {
    const Location* loc = map.find(r.error().begin);
    std::cerr << argv[1] << ":" << loc->line << ":" << loc->column << ": " << r.error().msg << "\n";
    return 1;
  }
  std::string out;
  for (const TokenTree& t : r.value().trees()) {
    // Tokens outside braces are skipped. The braces themselves are not printed either; their
    // contents start at depth 0 under an `invocation` line.
    if (!t.is_group(Delimiter::Brace)) continue;
    out += "invocation\n";
    walk(map, t.group()->stream(), 0, out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
