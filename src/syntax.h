// A flat, index-addressed view of a token sequence, the one input of the grammar questions
// (src/grammar.h): made from the host's trees and from a lexed file alike, so that the plug-in
// and the tools read Rust's grammar through the same code.
//
// Every group is an Open token, its contents and a Close token, each knowing the index of the
// other, so a reader passes over a group in O(1). A lifetime is one token (the host's trees make
// it a joint `'` and an identifier); a doc comment is one token in a lexed file and an attribute
// in the host's trees, and the grammar takes both.
#pragma once

#include <cstdint>

#include "base/token_stream.h"

namespace tolvane::syntax {

enum class Kind : uint8_t { Ident, Literal, Punct, Lifetime, Doc, Open, Close };

// The words the grammar asks about, each a number so that asking compares a byte: Rust's
// keywords and the contextual ones, in the order of src/syntax.cpp's table (by length); None for
// every other word.
enum class Word : uint8_t {
  None,
  As,
  Do,
  Fn,
  If,
  In,
  Box,
  Dyn,
  For,
  Gen,
  Let,
  Mod,
  Mut,
  Pub,
  Raw,
  Ref,
  Try,
  Use,
  Auto,
  Else,
  Enum,
  Impl,
  Loop,
  Move,
  Priv,
  Safe,
  SelfValue,
  SelfType,
  True,
  Type,
  Async,
  Await,
  Break,
  Const,
  Crate,
  False,
  Final,
  Macro,
  Match,
  Super,
  Trait,
  Union,
  Where,
  While,
  Yield,
  Become,
  DollarCrate,
  Extern,
  Return,
  Static,
  Struct,
  Typeof,
  Unsafe,
  Default,
  Unsized,
  Virtual,
  Abstract,
  Continue,
  Override,
  MacroRules,
};

// One token of the view: sixteen bytes, since a lexed file's view holds one a token.
struct Token {
  // For an identifier or lifetime, its word: the text, raw ones with their `r#` (a lifetime's
  // without its `'`), which points into what the view was made from.
  const char* text = nullptr;
  // For Open and Close, the index of the other one; for an identifier or lifetime, the length of
  // its word.
  uint32_t n = 0;
  Kind kind = Kind::Punct;
  // A punct's character; for Open and Close the opening delimiter, `(`, `[` or `{`, and 0 for an
  // invisible group.
  char ch = 0;
  // A punct's joint spacing; whether a doc comment is an inner one.
  bool flag = false;
  // For an identifier, which of the grammar's words it is (`word_of` its word); None otherwise.
  Word key = Word::None;

  uint32_t partner() const { return n; }
  StrView word() const {
    return kind == Kind::Ident || kind == Kind::Lifetime ? StrView(text, n) : StrView();
  }
};

// The view of a stream and, for each token, the tree it was made from (for a lifetime, its `'`,
// the identifier being the tree after it; none for Close), which lives as long as the view.
struct Trees {
  Vec<Token> tokens;
  Vec<const TokenTree*> origin;
  // The trees of groups whose host lends none, kept here.
  Vec<Vec<TokenTree>> owned;
};

// Every token of `stream`, at every depth, invisible groups included. Walks the groups with an
// explicit stack.
void flatten(const TokenStream& stream, Trees& out);

// The number of `w` among the grammar's words, None if it is none of them; a raw identifier's
// `r#` makes it none.
Word word_of(StrView w);

// Whether `w` is one of Rust's keywords, strict or reserved, in every edition since 2018; the
// contextual ones (`union`, `auto`, `default`, `macro_rules`, `safe`, `raw`, `gen`) are no
// keywords.
bool is_keyword(Word w);

// Whether `w` is a word that may start an item behind its attributes, contextual ones included.
bool may_start_item(Word w);

// Whether `w` is a keyword that starts an expression and is no path segment (`if`, `match`, a
// loop, a jump, `move`, a literal).
bool starts_expression(Word w);

}  // namespace tolvane::syntax
