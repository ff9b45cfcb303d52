// The token cursor: one token of lookahead over a stream, seeing through invisible groups.
#pragma once


#include "host/token.h"

namespace tolvane {

// Walks a stream depth-first through invisible groups, so `next` never yields one; groups
// with visible delimiters come out whole. The stack of iterators lives on the heap, so nesting
// depth costs memory, not native stack.
class IterImpl {
 public:
  // A cursor placed before the first token of `stream`.
  explicit IterImpl(TokenStream stream);

  // Removes and returns the next token; nothing once exhausted, for good.
  Optional<TokenTree> next();
  // The token the next `next()` returns, left in place; valid until the cursor is next used.
  const TokenTree* peek();

  // Every remaining token as successive `next()` calls would give it; leaves the cursor empty.
  TokenStream drain();
  void drain_into(TokenStream& out);

 private:
  Vec<TokenStream::Iter> stack_;
  Optional<TokenTree> peeked_;
};

}  // namespace tolvane
