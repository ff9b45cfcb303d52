#include "src/iter.h"

namespace tolvane {

IterImpl::IterImpl(TokenStream stream) : base_(std::move(stream)) {}

IterImpl::IterImpl(const Group& group) : base_(group) {}

const TokenTree* IterImpl::top() {
  for (;;) {
    TokenStream::Iter& it = level();
    const TokenTree* t = it.peek();
    if (t == nullptr) {
      // The outermost stream stays ended, so the cursor is exhausted for good.
      if (nested_.empty()) return nullptr;
      nested_.pop_back();
      continue;
    }
    if (t->is_group(Delimiter::None)) {
      TokenStream::Iter inner(*t->group());
      it.skip();
      nested_.push_back(std::move(inner));
      continue;
    }
    return t;
  }
}

Optional<TokenTree> IterImpl::next() {
  if (top() == nullptr) return kNone;
  return level().take();
}

TokenStream IterImpl::drain() {
  TokenStream out;
  drain_into(out);
  return out;
}

void IterImpl::drain_into(TokenStream& out) {
  while (top() != nullptr) out.push(level().take());
}

TokenStream::Iter* IterImpl::unopened() {
  for (;;) {
    TokenStream::Iter& it = level();
    if (it.peek() != nullptr) return &it;
    if (nested_.empty()) return nullptr;
    nested_.pop_back();
  }
}

}  // namespace tolvane
