#include "src/iter.h"

namespace tolvane {

IterImpl::IterImpl(TokenStream stream) {
  stack_.reserve(1);
  stack_.push_back(std::move(stream).into_iter());
}

Optional<TokenTree> IterImpl::next() {
  if (peeked_) {
    Optional<TokenTree> t = std::move(peeked_);
    peeked_.reset();
    return t;
  }
  while (!stack_.empty()) {
    Optional<TokenTree> t = stack_.back().next();
    if (!t) {
      stack_.pop_back();
      continue;
    }
    if (t->is_group(Delimiter::None)) {
      TokenStream inner = t->group()->stream();
      t.reset();
      stack_.push_back(std::move(inner).into_iter());
      continue;
    }
    return t;
  }
  return kNone;
}

const TokenTree* IterImpl::peek() {
  if (!peeked_) peeked_ = next();
  return peeked_ ? &*peeked_ : nullptr;
}

TokenStream IterImpl::drain() {
  TokenStream out;
  drain_into(out);
  return out;
}

void IterImpl::drain_into(TokenStream& out) {
  while (Optional<TokenTree> t = next()) out.push(std::move(*t));
}

}  // namespace tolvane
