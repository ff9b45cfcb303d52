// The one error type of the plug-in, the result type every fallible operation returns, and the
// conversion of an error into the compiler's `compile_error!` invocation.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "host/token.h"

namespace tolvane {

// A message with the spans of the first and the last offending token.
struct Error {
  std::string msg;
  Span begin;
  Span end;

  // Both spans are `span`; the message is copied.
  Error(Span span, std::string_view message) : msg(message), begin(span), end(span) {}
  static Error new2(Span begin, Span end, std::string_view message);
  // Spans the trees inside `group`: its first and its last tree, or the group itself when empty.
  static Error group(Group group, std::string_view message);

  // Exactly three trees: `compile_error` (at `begin`), `!` (at `begin`), and a brace group (at
  // `end`) holding the message as one string literal (at `end`).
  TokenStream into_compile_error() &&;
};

// What an operation that yields nothing on success returns.
struct Unit {};

// Either a value or one `Error`. Must be looked at.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  Error& error() { return std::get<1>(v_); }
  const Error& error() const { return std::get<1>(v_); }
  T take() { return std::move(std::get<0>(v_)); }
  Error take_error() { return std::move(std::get<1>(v_)); }

 private:
  std::variant<T, Error> v_;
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
