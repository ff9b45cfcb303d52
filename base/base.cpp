/*
 * Growth of the blocks behind Vec and String, and the making of new strings. Each growth allocates
 * the new block before it touches the old one, so an allocation that throws leaves the value as it
 * was. Vec elements change blocks in `adopt`, whether `reserve` or the caller allocated the new
 * one.
 */
#include "base/base.h"

#include <cstring>

namespace tolvane::detail {

void reserve(VecBlock& v, size_t cap, size_t size, Relocate relocate) {
  adopt(v, ::operator new(cap* size), cap, size, relocate);
}

// Leaves `n_` alone: `emplace_back` has already built its element at index `n_` of `to`, and
// counts it afterwards.
void adopt(VecBlock& v, void* to, size_t cap, size_t size, Relocate relocate) {
  if (v.n_ != 0) {
    if (relocate == nullptr) {
      std::memcpy(to, v.p_, v.n_ * size);
    } else {
      relocate(to, v.p_, v.n_);
    }
  }
  if (v.p_ != nullptr) ::operator delete(v.p_);
  v.p_ = to;
  v.cap_ = cap;
}

}  // namespace tolvane::detail

namespace tolvane {

String::String(const char* s) : String(StrView(s)) {}

String::String(const String& other) { init(other.p_, other.n_); }

void String::grow(size_t need) {
  if (need <= n_) need = static_cast<size_t>(-1);
  size_t cap = cap_ * 2 > need ? cap_ * 2 : (need < 16 ? 16 : need);
  char* p = static_cast<char*>(::operator new(cap));
  if (n_ != 0) std::memcpy(p, p_, n_);
  // Also ends a string that had no block until now.
  p[n_] = '\0';
  if (p_ != nullptr) ::operator delete(p_);
  p_ = p;
  cap_ = cap;
}

void String::init(const char* s, size_t n) {
  // An empty string keeps a null `p_`, which `data()` turns into "".
  if (n == 0) return;
  size_t cap = n + 1;
  p_ = static_cast<char*>(::operator new(cap));
  std::memcpy(p_, s, n);
  p_[n] = '\0';
  n_ = n;
  cap_ = cap;
}

// `n_ + n + 1` cannot wrap around: both runs of bytes are in memory.
void String::grow_append(const char* s, size_t n) {
  size_t need = n_ + n + 1;
  TOLVANE_ASSERT(need > n_);
  size_t cap = cap_ * 2 > need ? cap_ * 2 : (need < 16 ? 16 : need);
  char* p = static_cast<char*>(::operator new(cap));
  if (n_ != 0) std::memcpy(p, p_, n_);
  std::memcpy(p + n_, s, n);
  if (p_ != nullptr) ::operator delete(p_);
  p_ = p;
  cap_ = cap;
  n_ += n;
  p_[n_] = '\0';
}

String operator+(StrView a, StrView b) {
  String s;
  s.reserve(a.size() + b.size());
  s += a;
  s += b;
  return s;
}

String decimal(uint64_t value) {
  // UINT64_MAX has 20 digits.
  char buf[20];
  size_t n = 0;
  // Last digit first, so 407 is stored as 7, 0, 4 and read backwards below; 0 still gives one
  // digit.
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  String s;
  s.reserve(n);
  while (n > 0) s += buf[--n];
  return s;
}

}  // namespace tolvane
