// Rust source text turned into the plug-in's token model, split into tokens as rustc's
// proc-macro interface hands them over, with a table that places every span in its file. The
// tools lex files with it; the unit tests and the fuzzers lex their inputs with it too, under
// options that read the marks `dump` prints and, for fuzz input, any bytes at all.
//
// What the interface shows, and therefore what this lexer produces:
// - numbers as rustc's lexer reads them: `1.31.0` is the literal `1.31`, the punct `.` and the
//   literal `0`; `2025-01-01` is three literals and two puncts;
// - doc comments as attributes: `/// x` is `#` `[doc = " x"]` and `//! x` is `#` `!`
//   `[doc = " x"]`, the text escaped like Rust's `char::escape_debug`, every token on the
//   comment's span;
// - a lifetime `'a` as a joint punct `'` and the identifier `a`, both on the lifetime's span;
// - raw identifiers with their `r#` prefix; literals (strings, raw strings, byte and C strings,
//   characters, numbers, with any suffix) as their exact source text;
// - a punct as joint exactly when a punct token follows it with nothing in between (no
//   whitespace, comment, delimiter, literal, identifier or lifetime).
//
// Identifiers are recognised by ASCII rules plus one approximation: every non-ASCII character
// that is not whitespace counts as an identifier character. On valid Rust that is exact (no other
// non-ASCII character may stand outside literals and comments); invalid text may lex where rustc
// would reject it. Identifiers are not NFC-normalised, and escapes inside literals are not checked.
// Where editions read text differently (C strings, raw lifetimes, reserved prefixes and `#`
// sequences), the edition given decides.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/token_stream.h"
#include "src/error.h"

namespace tolvane::lexer {

// One source file, normalised as rustc normalises it: no leading byte-order mark, CRLF as LF.
struct SourceFile {
  std::string name;
  std::string text;
  // The byte offset at which each line starts; line 1 starts at 0.
  std::vector<uint32_t> line_starts;
};

// Where a span lies: bytes [begin, end) of the file's normalised text, and, 1-based, the line and
// column of its first character and of the position just after its last one (columns count
// characters, as rustc's do).
struct Location {
  uint32_t file = 0;
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
};

// The side table from span ids to files and places. Span 0 stays the call site and is never
// handed out.
class SourceMap {
 public:
  // Adds a file and returns its id. References to files stay valid as files are added.
  uint32_t add_file(std::string name, std::string_view text);
  const SourceFile& file(uint32_t id) const { return files_[id]; }
  // A new span over bytes [begin, end) of `file`, which must lie within its text.
  Span make_span(uint32_t file, uint32_t begin, uint32_t end);
  // Nothing for the call site and for spans this map did not make.
  const Location* find(Span span) const;
  // The 1-based line `line` of `file`, without its newline.
  std::string_view line_text(uint32_t file, uint32_t line) const;
  // The source text a location covers.
  std::string_view text(const Location& loc) const;

 private:
  struct Place {
    uint32_t file = UINT32_MAX;
    uint32_t line = 0;
    uint32_t offset = 0;
    uint32_t column = 0;
  };
  std::pair<uint32_t, uint32_t> line_column(uint32_t file, uint32_t offset);

  std::deque<SourceFile> files_;
  std::vector<Location> spans_;
  Place last_;
  // For each file, once a column is asked for far into a long line: the column of every
  // kMark-th byte in its line, so that no column costs more than kMark bytes to count.
  static constexpr uint32_t kMark = 256;
  std::deque<std::vector<uint32_t>> marks_;
};

enum class Edition : uint8_t { E2015, E2018, E2021, E2024 };

// One token of a file in a compact form, for files far larger than their uses of the plug-in:
// bytes [begin, end) of the normalised text. A lifetime is one token here (the tree form makes
// it a punct and an identifier), as is a doc comment (`#`, `!` for an inner one, and a bracket
// group in tree form).
struct Token {
  enum Kind : uint8_t { Ident, Literal, Punct, Lifetime, Doc, Open, Close };
  uint32_t begin = 0;
  uint32_t end = 0;
  // For Open and Close: the index of the other one.
  uint32_t partner = 0;
  Kind kind = Ident;
  // A punct's character; the delimiter character of Open and Close (`«` and `»` as 0xAB and
  // 0xBB); for Doc, 'l' for a line comment and 'b' for a block comment.
  char ch = 0;
  // A punct's joint spacing; whether a doc comment is an inner one.
  bool flag = false;
};

// How text is read beyond rustc's rules for a source file. The defaults are rustc's.
struct Options {
  Edition edition = Edition::E2021;
  // `«` and `»` open and close an invisible group (`Delimiter::None`), as `dump` prints one,
  // instead of being identifier characters. In the compact form their Open and Close tokens hold
  // the characters' Latin-1 bytes, 0xAB and 0xBB.
  bool invisible_groups = false;
  // `$crate` is one identifier, as rustc hands it to a macro.
  bool dollar_crate = false;
  // Every byte string lexes to some stream, so that no fuzz input goes to waste: bytes that
  // start no well-formed character are identifier characters; a character no rule starts (such as
  // `\`, a backtick or a control character) is a punct of its own value; unterminated strings
  // and block comments run to the end of the text; a `b'` or raw string prefix that starts no
  // well-formed literal is an identifier, and a quote that starts neither a character literal
  // nor a lifetime a punct; a closing delimiter closes the innermost group whatever its kind, or
  // is dropped outside every group; groups still open at the end close there; the edition's
  // reserved prefixes and `#` sequences read as the tokens they are made of.
  bool total = false;
};

// Makes the spans of text lexed without a source map.
class SpanMaker {
 public:
  virtual ~SpanMaker() = default;
  // A new span over bytes [begin, end) of the text.
  virtual Span make(uint32_t begin, uint32_t end) = 0;
};

// Lexes a whole file into tokens, failing as `lex` does. Makes no spans except for an error.
Result<std::vector<Token>> lex_tokens(SourceMap& map, uint32_t file,
                                      Edition edition = Edition::E2021);

// Tokens [first, last) of `tokens`, lexed from `file`, as trees, each span made in `map`.
TokenStream to_trees(SourceMap& map, uint32_t file, const std::vector<Token>& tokens, size_t first,
                     size_t last);

// Lexes a whole file. Fails on what rustc's lexer rejects outright: text that is not UTF-8,
// unterminated literals and block comments, characters that start no token, lifetimes that start
// with a digit, malformed raw-string delimiters, unbalanced delimiters, and the edition's reserved
// syntax (unknown prefixes such as `f"…"` from 2021 on, `##` and `#"` from 2024 on).
Result<TokenStream> lex(SourceMap& map, uint32_t file, Edition edition = Edition::E2021);

// Lexes text that is no file of a source map, such as a test's or a fuzzer's input, as it
// stands (no byte-order mark or CRLF is normalised), failing as `lex` does (in total mode only
// on 4 GiB of text or more), the error's span made by `spans`.
Result<std::vector<Token>> lex_tokens(std::string_view text, const Options& options,
                                      SpanMaker& spans);

// `tokens`, lexed from `text`, as trees in which every tree has a span of its own, made by
// `spans` in the order the trees are written: a group's before its contents, a lifetime's `'`
// and name apart, each of a doc comment's trees over the whole comment.
TokenStream to_trees(std::string_view text, const std::vector<Token>& tokens, SpanMaker& spans);

// `lex_tokens` of the text, then `to_trees`.
Result<TokenStream> lex(std::string_view text, const Options& options, SpanMaker& spans);

}  // namespace tolvane::lexer
