#include "src/iter.h"

namespace tolvane {

Cursor::Cursor(TokenStream stream) : base_(tolvane::move(stream)) {}

Cursor::Cursor(const Group& group) : base_(group) {}

Cursor::Cursor(Cursor&& other) noexcept = default;
Cursor& Cursor::operator=(Cursor&& other) noexcept = default;
Cursor::~Cursor() = default;

const TokenTree* Cursor::top() {
  for (;;) {
    TokenStream::Iter& it = level();
    const TokenTree* t = it.peek();
    if (t == nullptr) {
      // The outermost stream stays ended, so the cursor is exhausted for good.
      if (nested_.empty()) return nullptr;
      nested_.pop_back();
      continue;
    }
    // Inline accessors rather than `is_group`: this runs for every token a reader looks at.
    const Group* g = t->group();
    if (g != nullptr && g->delimiter() == Delimiter::None) {
      TokenStream::Iter inner(*g);
      it.skip();
      nested_.push_back(tolvane::move(inner));
      continue;
    }
    return t;
  }
}

Optional<TokenTree> Cursor::next() {
  if (top() == nullptr) return kNone;
  return level().take();
}

TokenStream Cursor::drain() {
  TokenStream out;
  drain_into(out);
  return out;
}

void Cursor::drain_into(TokenStream& out) {
  for (;;) {
    if (nested_.empty()) {
      // What the host kept of the outermost stream holds no invisible group: it goes on unread.
      HostRef rest;
      if (base_.take_tail(&rest)) {
        out.extend_host(rest);
        continue;
      }
    } else if (nested_.back().peek() == nullptr) {
      nested_.pop_back();
      continue;
    }
    if (top() == nullptr) return;
    out.push(level().take());
  }
}

bool Cursor::take_tail(HostRef* rest) {
  while (!nested_.empty() && nested_.back().peek() == nullptr) nested_.pop_back();
  return nested_.empty() && base_.take_tail(rest);
}

TokenStream::Iter* Cursor::unopened() {
  for (;;) {
    TokenStream::Iter& it = level();
    if (it.peek() != nullptr) return &it;
    if (nested_.empty()) return nullptr;
    nested_.pop_back();
  }
}

}  // namespace tolvane
