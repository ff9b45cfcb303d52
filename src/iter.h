// The token cursor: one token of lookahead over a stream, seeing through invisible groups.
#pragma once

#include "base/token_stream.h"

namespace tolvane {

// Walks a stream depth-first through invisible groups, so `next` never yields one; groups
// with visible delimiters come out whole. The stack of iterators lives on the heap, so nesting
// depth costs memory, not native stack.
class Cursor {
 public:
  // A cursor placed before the first token of `stream`.
  explicit Cursor(TokenStream stream);
  // A cursor placed before the first token of `group`'s contents.
  explicit Cursor(const Group& group);
  // Out of line: every source that reads tokens would compile them.
  Cursor(Cursor&& other) noexcept;
  Cursor& operator=(Cursor&& other) noexcept;
  ~Cursor();

  // Removes and returns the next token; nothing once exhausted, for good.
  Optional<TokenTree> next();
  // The token the next `next()` returns, left in place; valid until the cursor is next used.
  const TokenTree* peek() { return top(); }
  // Removes the token `peek()` just returned, which must not have been null, without handing
  // it out.
  void skip() { level().skip(); }

  // Every remaining token as successive `next()` calls would give it; leaves the cursor empty.
  TokenStream drain();
  void drain_into(TokenStream& out);
  // Where the next tree as it stands lies, invisible groups whole: the rest of the innermost
  // group being walked, then the rest of each group around it; null once exhausted. Its
  // `peek()` is that tree.
  TokenStream::Iter* unopened();
  // Once every tree but what the host kept of the outermost stream is passed over, that rest,
  // unread (it holds no invisible group); see TokenStream::Iter::take_tail.
  bool take_tail(HostRef* rest);

 private:
  // The innermost stream being walked: the outermost one lives in place, so a cursor that
  // meets no invisible group allocates nothing of its own.
  TokenStream::Iter& level() { return nested_.empty() ? base_ : nested_.back(); }
  // The next token, in place, after stepping into invisible groups and out of ended ones.
  const TokenTree* top();

  TokenStream::Iter base_;
  Vec<TokenStream::Iter> nested_;
};

// The cursor under the name the selector readers have always used for it.
using IterImpl = Cursor;

}  // namespace tolvane
