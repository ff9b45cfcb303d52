// Fuzz inputs as text: the source lexer's total mode, from bytes to tokens, and the comparisons
// the fuzz properties are stated in.
//
// Every byte string lexes to some token stream, so a mutated input never goes to waste, and the
// text is the one `dump` prints. Tokens split the way rustc's proc-macro interface splits them
// (`1.34.0` is the literal 1.34, `.`, the literal 0; `2025-01-01` is three literals and two
// puncts; `'a` is a joint `'` and `a`; comments are dropped and doc comments become `#[doc]`
// attributes). `«` and `»` open and close an invisible group; `r#x` is a raw identifier;
// `$crate` is one identifier, as the compiler hands it to a macro. What a source file may not
// hold still lexes (source/lexer.h says how): characters no rule starts become puncts of their
// own value, and bytes that are no UTF-8 become identifier text, so the core also meets text no
// real host would hand it.
//
// Header-only so that the unit tests can replay a fuzz input through the very same code.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "base/token_stream.h"
#include "source/lexer.h"

namespace tolvane::fuzz {

// Hands out distinct spans: the call site is 0, every lexed token gets the next one from 1.
struct SpanCounter {
  uint32_t next = 1;
  Span take() { return Span{next++}; }
};

// The tokens of `text`, each tree with the next span of `spans`, a group's before its contents.
inline TokenStream lex(std::string_view text, SpanCounter& spans) {
  struct Counted final : lexer::SpanMaker {
    explicit Counted(SpanCounter& to) : counter(to) {}
    Span make(uint32_t, uint32_t) override { return counter.take(); }
    SpanCounter& counter;
  };
  Counted counted(spans);
  lexer::Options options;
  options.invisible_groups = true;
  options.dollar_crate = true;
  options.total = true;
  Result<TokenStream> r = lexer::lex(text, options, counted);
  return r.ok() ? r.take() : TokenStream();
}

// The trees a cursor yields from `stream`: invisible groups dissolved, at any depth of
// invisible nesting; groups with delimiters kept whole.
inline std::vector<TokenTree> flatten(const TokenStream& stream) {
  std::vector<TokenTree> out;
  std::vector<std::vector<TokenTree>> stack;
  std::vector<size_t> pos;
  stack.push_back(std::vector<TokenTree>(stream.trees()));
  pos.push_back(0);
  while (!stack.empty()) {
    if (pos.back() == stack.back().size()) {
      stack.pop_back();
      pos.pop_back();
      continue;
    }
    TokenTree t = stack.back()[pos.back()++];
    if (t.is_group(Delimiter::None)) {
      stack.push_back(std::vector<TokenTree>(t.group()->stream().trees()));
      pos.push_back(0);
      continue;
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Whether two trees are the same token with the same span, ignoring contents of groups.
inline bool same_token(const TokenTree& a, const TokenTree& b) {
  if (a.kind() != b.kind() || a.span() != b.span()) return false;
  switch (a.kind()) {
    case TokenTree::Kind::Ident:
      return a.ident()->to_string() == b.ident()->to_string();
    case TokenTree::Kind::Literal:
      return a.literal()->to_string() == b.literal()->to_string();
    case TokenTree::Kind::Punct:
      return a.punct()->as_char() == b.punct()->as_char() &&
             a.punct()->spacing() == b.punct()->spacing();
    case TokenTree::Kind::Group:
      return a.group()->delimiter() == b.group()->delimiter();
  }
  return false;
}

// Whether two lists of trees are equal token for token, span for span, at every depth. Walks
// with an explicit stack, since fuzz inputs nest deeper than the native stack allows.
inline bool same_trees(std::vector<TokenTree> a, std::vector<TokenTree> b) {
  struct Frame {
    std::vector<TokenTree> a, b;
    size_t i = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::move(a), std::move(b), 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.a.size() != f.b.size()) return false;
    if (f.i == f.a.size()) {
      stack.pop_back();
      continue;
    }
    const TokenTree& x = f.a[f.i];
    const TokenTree& y = f.b[f.i];
    ++f.i;
    if (!same_token(x, y)) return false;
    if (x.kind() == TokenTree::Kind::Group) {
      Frame inner{std::vector<TokenTree>(x.group()->stream().trees()),
                  std::vector<TokenTree>(y.group()->stream().trees()), 0};
      stack.push_back(std::move(inner));
    }
  }
  return true;
}

inline bool same_stream(const TokenStream& a, const TokenStream& b) {
  return same_trees(std::vector<TokenTree>(a.trees()), std::vector<TokenTree>(b.trees()));
}

}  // namespace tolvane::fuzz
