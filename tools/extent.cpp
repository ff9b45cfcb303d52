/*
 * Turns lexer tokens into the grammar's flat tokens and builds the grammar map over them. Each
 * input token yields one output token at the same index, so partner indexes carry over unchanged.
 * Words are pointers into `text`, which must outlive the view.
 */
#include "tools/extent.h"

namespace tolvane::extent {

Vec<syntax::Token> view(std::string_view text, const std::vector<lexer::Token>& tokens) {
  Vec<syntax::Token> out;
  out.reserve(tokens.size());
  for (const lexer::Token& t : tokens) {
    syntax::Token v;
    v.flag = t.flag;
    switch (t.kind) {
      case lexer::Token::Ident:
        v.kind = syntax::Kind::Ident;
        v.text = text.data() + t.begin;
        v.n = t.end - t.begin;
        v.key = syntax::word_of(StrView(v.text, v.n));
        break;
      case lexer::Token::Literal:
        v.kind = syntax::Kind::Literal;
        break;
      case lexer::Token::Punct:
        v.kind = syntax::Kind::Punct;
        v.ch = t.ch;
        break;
      case lexer::Token::Lifetime:
        v.kind = syntax::Kind::Lifetime;
        // Skips the apostrophe: `'a` at bytes 5 to 7 gives one character from byte 6.
        v.text = text.data() + t.begin + 1;
        v.n = t.end - t.begin - 1;
        break;
      case lexer::Token::Doc:
        v.kind = syntax::Kind::Doc;
        break;
      case lexer::Token::Open:
      case lexer::Token::Close:
        v.kind = t.kind == lexer::Token::Open ? syntax::Kind::Open : syntax::Kind::Close;
        // Both ends of a group carry the opening delimiter.
        v.ch = t.ch == ')' ? '(' : t.ch == ']' ? '[' : t.ch == '}' ? '{' : t.ch;
        v.n = t.partner;
        break;
    }
    out.push_back(v);
  }
  return out;
}

// `view_` is declared before `map_`, so it is filled before the map reads it.
Map::Map(std::string_view text, const std::vector<lexer::Token>& tokens)
    : view_(view(text, tokens)), map_(view_) {}

}  // namespace tolvane::extent
