// The one error type of the plug-in, the result type every fallible operation returns, and the
// conversion of an error into the compiler's `compile_error!` invocation.
#pragma once

#include <new>

#include "base/token_stream.h"

namespace tolvane {

// A message with the spans of the first and the last offending token.
struct Error {
  String msg;
  Span begin;
  Span end;

  // Both spans are `span`; the message is copied.
  Error(Span span, StrView message);
  static Error spanning(Span begin, Span end, StrView message);
  // Spans the trees inside `group`: its first and its last tree, or the group itself when empty.
  static Error group(Group group, StrView message);
  Error(const Error& other) = default;
  Error(Error&& other) noexcept = default;
  Error& operator=(const Error& other) = default;
  Error& operator=(Error&& other) noexcept = default;
  // Out of line (src/error.cpp): every Result of every type destroys one on its rare failure, and
  // so stays small enough to inline.
  ~Error();

  // Exactly three trees: `compile_error` (at `begin`), `!` (at `begin`), and a brace group (at
  // `end`) holding the message as one string literal (at `end`).
  TokenStream into_compile_error() &&;
};

// What an operation that yields nothing on success returns.
struct Unit {};

// Either a value or one `Error`. Must be looked at.
// A tagged union rather than std::variant<T, Error>: every source instantiates this for several
// T, and the variant's machinery cost more compile time than all the code that uses it.
template <class T>
class [[nodiscard]] Result {
 public:
  // By reference, so that `return local;` moves the value once, straight into place.
  Result(const T& value) : ok_(true) { new (&value_) T(value); }
  Result(T&& value) : ok_(true) { new (&value_) T(tolvane::move(value)); }
  Result(Error error) : ok_(false) { new (&error_) Error(tolvane::move(error)); }
  Result(const Result& other) : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(other.value_);
    } else {
      new (&error_) Error(other.error_);
    }
  }
  Result(Result&& other) noexcept : ok_(other.ok_) {
    if (ok_) {
      new (&value_) T(tolvane::move(other.value_));
    } else {
      new (&error_) Error(tolvane::move(other.error_));
    }
  }
  Result& operator=(Result other) noexcept {
    destroy();
    ok_ = other.ok_;
    if (ok_) {
      new (&value_) T(tolvane::move(other.value_));
    } else {
      new (&error_) Error(tolvane::move(other.error_));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  T& value() {
    TOLVANE_ASSERT(ok_);
    return value_;
  }
  const T& value() const {
    TOLVANE_ASSERT(ok_);
    return value_;
  }
  Error& error() {
    TOLVANE_ASSERT(!ok_);
    return error_;
  }
  const Error& error() const {
    TOLVANE_ASSERT(!ok_);
    return error_;
  }
  T take() {
    TOLVANE_ASSERT(ok_);
    return tolvane::move(value_);
  }
  Error take_error() {
    TOLVANE_ASSERT(!ok_);
    return tolvane::move(error_);
  }

 private:
  void destroy() {
    if (ok_) {
      value_.~T();
    } else {
      error_.~Error();
    }
  }

  bool ok_;
  union {
    T value_;
    Error error_;
  };
};

using Status = Result<Unit>;

#define TOLVANE_CONCAT_INNER(a, b) a##b
#define TOLVANE_CONCAT(a, b) TOLVANE_CONCAT_INNER(a, b)

// `TOLVANE_TRY(auto x, f());` binds the value of `f()` or returns its `Error` from the caller.
#define TOLVANE_TRY(decl, expr)                                    \
  auto TOLVANE_CONCAT(tolvane_result_, __LINE__) = (expr);         \
  if (!TOLVANE_CONCAT(tolvane_result_, __LINE__).ok())             \
    return TOLVANE_CONCAT(tolvane_result_, __LINE__).take_error(); \
  decl = TOLVANE_CONCAT(tolvane_result_, __LINE__).take()

// `TOLVANE_CHECK(g());` returns the `Error` of `g()` from the caller, if any.
#define TOLVANE_CHECK(expr)                                         \
  do {                                                              \
    auto tolvane_status_ = (expr);                                  \
    if (!tolvane_status_.ok()) return tolvane_status_.take_error(); \
  } while (0)

}  // namespace tolvane
