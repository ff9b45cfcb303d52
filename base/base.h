// The vocabulary types of the plug-in: a string view, an owned string, a growable array and an
// optional value, and the assertion that checks their preconditions.
//
// Why not the standard ones: the plug-in is compiled by the build script of every crate that
// uses it, on every clean build, and the headers of the standard containers (<string>, <vector>,
// <optional>, <string_view>) cost each translation unit more than the plug-in's own code does;
// these types cost a fraction of that (see BENCHMARKS.md, measured by bench/compile.py).
//
// How they differ: each has only the members of its standard counterpart that the plug-in needs,
// under the same names. Nothing throws but the allocator. A broken precondition (an index past
// the end, the value of an empty Optional) stops the program in the unit-test, sanitizer and fuzz
// builds, through TOLVANE_ASSERT, and is not checked in the plug-in's own build. Conversions to
// and from the standard types, which tests and tools use freely, are explicit, so that no copy
// hides: `StrView(std_string)`, `std::string(string)`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#if !defined(__GNUC__) && !defined(__clang__)
#include <type_traits>
#endif

// TOLVANE_ASSERT(cond) stops the program, naming the file, the line and the condition, when
// `cond` is false, in builds that define TOLVANE_ASSERTIONS=1 (CMake's: unit tests, sanitizers,
// fuzzers). In the plug-in's own build it is nothing, and `cond` is not evaluated.
#ifndef TOLVANE_ASSERTIONS
#define TOLVANE_ASSERTIONS 0
#endif
#if TOLVANE_ASSERTIONS
#include <cstdio>
#include <cstdlib>
namespace tolvane::detail {
[[noreturn]] inline void assertion_failed(const char* file, int line, const char* condition) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}
}  // namespace tolvane::detail
#define TOLVANE_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::tolvane::detail::assertion_failed(__FILE__, __LINE__, #cond))
#else
#define TOLVANE_ASSERT(cond) static_cast<void>(0)
#endif

// What the compilers spell differently. TOLVANE_TRAP() stops the program in every build;
// TOLVANE_MEMCPY is memcpy without <cstring>, whose declarations cost every source more than the
// one call that needs them.
#if defined(__GNUC__) || defined(__clang__)
#define TOLVANE_NOINLINE __attribute__((noinline))
#define TOLVANE_ALWAYS_INLINE __attribute__((always_inline)) inline
#define TOLVANE_TRAP() __builtin_trap()
#define TOLVANE_MEMCPY(to, from, n) __builtin_memcpy(to, from, n)
#else
#include <cstdlib>
#include <cstring>
#define TOLVANE_MEMCPY(to, from, n) std::memcpy(to, from, n)
#if defined(_MSC_VER)
#define TOLVANE_NOINLINE __declspec(noinline)
#define TOLVANE_ALWAYS_INLINE __forceinline
#else
#define TOLVANE_NOINLINE
#define TOLVANE_ALWAYS_INLINE inline
#endif
#define TOLVANE_TRAP() std::abort()
#endif

namespace tolvane {

// The length of a NUL-terminated string, usable in constant expressions: a builtin where there is
// one, since the plug-in's lightly optimised build would leave a function here as a call.
#if defined(__GNUC__) || defined(__clang__)
#define TOLVANE_STRLEN(s) __builtin_strlen(s)
#else
#define TOLVANE_STRLEN(s) ::tolvane::detail::length(s)
namespace detail {
constexpr size_t length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}
}  // namespace detail
#endif

// What <utility> and <type_traits> would give the containers, written out: those two headers
// cost every translation unit of the plug-in more than a third of what its headers cost (see
// BENCHMARKS.md), for the few lines below. The code of the core calls `tolvane::move` and
// `tolvane::forward`, qualified, so that a container of a standard type in a test never finds
// std::move beside them.
namespace detail {
template <class T>
struct Unref {
  using type = T;
};
template <class T>
struct Unref<T&> {
  using type = T;
};
template <class T>
struct Unref<T&&> {
  using type = T;
};
template <class T>
struct Uncv {
  using type = T;
};
template <class T>
struct Uncv<const T> {
  using type = T;
};
template <class T>
struct Uncv<volatile T> {
  using type = T;
};
template <class T>
struct Uncv<const volatile T> {
  using type = T;
};
template <bool B, class T>
struct EnableIf {};
template <class T>
struct EnableIf<true, T> {
  using type = T;
};
template <class A, class B>
inline constexpr bool kSame = false;
template <class A>
inline constexpr bool kSame<A, A> = true;
}  // namespace detail

template <class T>
constexpr typename detail::Unref<T>::type&& move(T&& t) noexcept {
  return static_cast<typename detail::Unref<T>::type&&>(t);
}
template <class T>
constexpr T&& forward(typename detail::Unref<T>::type& t) noexcept {
  return static_cast<T&&>(t);
}
template <class T>
constexpr T&& forward(typename detail::Unref<T>::type&& t) noexcept {
  return static_cast<T&&>(t);
}
// Only in unevaluated operands, as std::declval.
template <class T>
T&& declval() noexcept;
template <bool B, class T = void>
using EnableIf = typename detail::EnableIf<B, T>::type;
template <class A, class B>
inline constexpr bool kSameType = detail::kSame<A, B>;
template <class T>
using Unqualified = typename detail::Uncv<typename detail::Unref<T>::type>::type;

// The traits only the compiler can answer: its builtins where the compilers name them alike
// (clang deprecates GCC's name of the destructor's).
#if defined(__clang__)
#define TOLVANE_TRIVIAL_DESTRUCTOR(T) __is_trivially_destructible(T)
#elif defined(__GNUC__)
#define TOLVANE_TRIVIAL_DESTRUCTOR(T) __has_trivial_destructor(T)
#endif
#if defined(__GNUC__) || defined(__clang__)
template <class T, class... Args>
inline constexpr bool kConstructible = __is_constructible(T, Args...);
template <class T>
inline constexpr bool kTrivial = __is_trivially_copyable(T) && TOLVANE_TRIVIAL_DESTRUCTOR(T) &&
                                 __is_constructible(T);
template <class T>
inline constexpr bool kTriviallyCopyable = __is_trivially_copyable(T);
#else
template <class T, class... Args>
inline constexpr bool kConstructible = std::is_constructible<T, Args...>::value;
template <class T>
inline constexpr bool kTrivial = std::is_trivially_copyable<T>::value&&
    std::is_trivially_destructible<T>::value&& std::is_default_constructible<T>::value;
template <class T>
inline constexpr bool kTriviallyCopyable = std::is_trivially_copyable<T>::value;
#endif

class String;

// A non-owning run of bytes.
class StrView {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  constexpr StrView() = default;
  constexpr StrView(const char* s, size_t n) : p_(s), n_(n) { TOLVANE_ASSERT(s || n == 0); }
  // Not explicit: string literals are the common case.
  constexpr StrView(const char* s) : p_(s), n_((TOLVANE_ASSERT(s), TOLVANE_STRLEN(s))) {}
  // From any other string type with `data()` and `size()` (std::string, std::string_view), for
  // tests and tools. A String converts implicitly (its own `operator StrView`).
  template <class S, class = EnableIf<!kSameType<S, String>>,
            class = decltype(static_cast<const char*>(tolvane::declval<const S&>().data())),
            class = decltype(static_cast<size_t>(tolvane::declval<const S&>().size()))>
  constexpr explicit StrView(const S& s) : p_(s.data()), n_(s.size()) {}

  // To any string type made from a pointer and a length (std::string, std::string_view), for
  // tests and tools.
  template <class S, class = EnableIf<!kSameType<S, String>>,
            class = decltype(S(static_cast<const char*>(nullptr), size_t{0}))>
  explicit operator S() const {
    return S(p_, n_);
  }

  constexpr const char* data() const { return p_; }
  constexpr size_t size() const { return n_; }
  constexpr bool empty() const { return n_ == 0; }
  constexpr char operator[](size_t i) const {
    TOLVANE_ASSERT(i < n_);
    return p_[i];
  }
  constexpr char front() const {
    TOLVANE_ASSERT(n_ != 0);
    return p_[0];
  }
  constexpr char back() const {
    TOLVANE_ASSERT(n_ != 0);
    return p_[n_ - 1];
  }
  constexpr const char* begin() const { return p_; }
  constexpr const char* end() const { return p_ + n_; }

  // Like std::string_view::substr. A `pos` past the end is a caller's error; where assertions
  // are off it gives an empty view.
  constexpr StrView substr(size_t pos, size_t n = npos) const {
    TOLVANE_ASSERT(pos <= n_);
    if (pos > n_) pos = n_;
    if (n > n_ - pos) n = n_ - pos;
    return StrView(p_ + pos, n);
  }
  constexpr void remove_prefix(size_t n) {
    TOLVANE_ASSERT(n <= n_);
    p_ += n;
    n_ -= n;
  }
  constexpr void remove_suffix(size_t n) {
    TOLVANE_ASSERT(n <= n_);
    n_ -= n;
  }
  constexpr size_t find(char c, size_t pos = 0) const {
    for (size_t i = pos; i < n_; ++i) {
      if (p_[i] == c) return i;
    }
    return npos;
  }
  constexpr size_t find(StrView s, size_t pos = 0) const;
  constexpr size_t rfind(char c) const {
    for (size_t i = n_; i > 0; --i) {
      if (p_[i - 1] == c) return i - 1;
    }
    return npos;
  }
  constexpr bool starts_with(StrView s) const;
  constexpr bool ends_with(StrView s) const;

 private:
  const char* p_ = "";
  size_t n_ = 0;
};

// Free rather than friends, so that a String or a literal on either side converts.
constexpr bool operator==(StrView a, StrView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}
constexpr bool operator!=(StrView a, StrView b) { return !(a == b); }
constexpr bool operator<(StrView a, StrView b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

constexpr size_t StrView::find(StrView s, size_t pos) const {
  for (size_t i = pos; i + s.size() <= n_; ++i) {
    if (substr(i, s.size()) == s) return i;
  }
  return npos;
}
constexpr bool StrView::starts_with(StrView s) const { return substr(0, s.size()) == s; }
constexpr bool StrView::ends_with(StrView s) const {
  return n_ >= s.size() && substr(n_ - s.size()) == s;
}

// An owned, growable run of bytes, always followed by a NUL.
class String {
 public:
  static constexpr bool relocatable = true;

  String() = default;
  String(StrView s) { init(s.data(), s.size()); }
  String(const char* s);
  String(const char* s, size_t n) { init(s, n); }
  // From any other string type with `data()` and `size()` (std::string), for tests and tools.
  template <class S, class = EnableIf<!kSameType<S, String> && !kSameType<S, StrView>>,
            class = decltype(StrView(tolvane::declval<const S&>()))>
  explicit String(const S& s) : String(StrView(s)) {}
  String(const String& other);
  String(String&& other) noexcept : p_(other.p_), n_(other.n_), cap_(other.cap_) {
    other.p_ = nullptr;
    other.n_ = other.cap_ = 0;
  }
  String& operator=(const String& other) {
    if (this != &other) {
      clear();
      append(other.data(), other.size());
    }
    return *this;
  }
  String& operator=(String&& other) noexcept {
    if (this != &other) {
      if (p_ != nullptr) ::operator delete(p_);
      p_ = other.p_;
      n_ = other.n_;
      cap_ = other.cap_;
      other.p_ = nullptr;
      other.n_ = other.cap_ = 0;
    }
    return *this;
  }
  // Most strings and vectors are empty when they go, holding no block: the allocator is not
  // called for those (here and wherever a block is let go).
  ~String() {
    if (p_ != nullptr) ::operator delete(p_);
  }

  operator StrView() const { return StrView(data(), n_); }
  // To any other string type made from a pointer and a length, for tests and tools.
  template <class S, class = EnableIf<!kSameType<S, StrView>>,
            class = decltype(S(static_cast<const char*>(nullptr), size_t{0}))>
  explicit operator S() const {
    return S(data(), n_);
  }

  const char* data() const { return p_ ? p_ : ""; }
  const char* c_str() const { return data(); }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  char operator[](size_t i) const {
    TOLVANE_ASSERT(i < n_);
    return p_[i];
  }
  char& operator[](size_t i) {
    TOLVANE_ASSERT(i < n_);
    return p_[i];
  }
  char back() const {
    TOLVANE_ASSERT(n_ != 0);
    return p_[n_ - 1];
  }
  const char* begin() const { return data(); }
  const char* end() const { return data() + n_; }
  StrView view() const { return StrView(data(), n_); }

  void reserve(size_t n) {
    if (n + 1 > cap_) grow(n + 1);
  }
  // `s` may point into this string.
  void append(const char* s, size_t n) {
    if (n == 0) return;
    // Room for the bytes and the NUL (`cap_` is 0 or more than `n_`).
    if (n_ + n >= cap_) return grow_append(s, n);
    TOLVANE_MEMCPY(p_ + n_, s, n);
    n_ += n;
    p_[n_] = '\0';
  }
  void push_back(char c) {
    if (n_ + 2 > cap_) grow(n_ + 2);
    p_[n_++] = c;
    p_[n_] = '\0';
  }
  void pop_back() {
    TOLVANE_ASSERT(n_ != 0);
    p_[--n_] = '\0';
  }
  void clear() {
    n_ = 0;
    if (p_) p_[0] = '\0';
  }
  String& operator+=(char c) {
    push_back(c);
    return *this;
  }
  String& operator+=(StrView s) {
    append(s.data(), s.size());
    return *this;
  }

 private:
  // Out of line (base/base.cpp): growth is rare, and every append would otherwise carry a copy
  // of it. A `need` that wrapped around asks for everything, which the allocator refuses.
  void grow(size_t need);
  // A new string's first bytes, in one block of just the room they need (most strings are never
  // appended to): one call instead of `append`'s and its growth's.
  void init(const char* s, size_t n);
  // The same for `append`, whose `n` bytes at `s` may lie in the old block: it is freed only once
  // they are copied.
  void grow_append(const char* s, size_t n);

  char* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

String operator+(StrView a, StrView b);
// The decimal digits of `value`.
String decimal(uint64_t value);

// Whether a T may move to another address as its bytes, the old ones then simply forgotten: true
// of plain values, and of a type that says so with a `static constexpr bool relocatable = true;`
// member (one that holds no pointer into itself, and that no one else points at by address).
// A Vec of such values grows by copying one block of bytes.
namespace detail {
template <class T>
constexpr bool relocatable(decltype(T::relocatable)*) {
  return T::relocatable;
}
template <class T>
constexpr bool relocatable(...) {
  return kTriviallyCopyable<T>;
}
}  // namespace detail
template <class T>
inline constexpr bool kRelocatable = detail::relocatable<T>(nullptr);

namespace detail {
// The block of a Vec, whatever its elements: its growth is written once (base/base.cpp), not once
// for each element type and each way of adding an element.
struct VecBlock {
  void* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};
// Moves `n` elements from `from` to `to`, and destroys those at `from`; null where the elements
// move as bytes.
using Relocate = void (*)(void* to, void* from, size_t n);
template <class T>
void relocate(void* to, void* from, size_t n) {
  T* p = static_cast<T*>(from);
  T* q = static_cast<T*>(to);
  for (size_t i = 0; i < n; ++i) {
    new (q + i) T(tolvane::move(p[i]));
    p[i].~T();
  }
}
// Moves the elements of `v` into a new block of room for `cap` of them.
void reserve(VecBlock& v, size_t cap, size_t size, Relocate relocate);
// Room for the next element once the block is full: 4 elements, or twice as many as now.
inline size_t next_capacity(size_t cap) { return cap < 4 ? 4 : cap * 2; }
// Moves the elements of `v` into `to`, a block of room `cap`, which becomes v's; frees the old one.
void adopt(VecBlock& v, void* to, size_t cap, size_t size, Relocate relocate);
}  // namespace detail

// A growable array; elements are moved, never copied, when it grows.
template <class T>
class Vec : private detail::VecBlock {
 public:
  static constexpr bool relocatable = true;

  Vec() = default;
  Vec(std::initializer_list<T> items) {
    reserve(items.size());
    for (const T& x : items) emplace_back(x);
  }
  Vec(const Vec& other) {
    reserve(other.size());
    for (size_t i = 0; i < other.size(); ++i) emplace_back(other.data()[i]);
  }
  Vec(Vec&& other) noexcept : detail::VecBlock{other.p_, other.n_, other.cap_} {
    other.p_ = nullptr;
    other.n_ = other.cap_ = 0;
  }
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      Vec copy(other);
      *this = tolvane::move(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      if (p_ != nullptr) release();
      p_ = other.p_;
      n_ = other.n_;
      cap_ = other.cap_;
      other.p_ = nullptr;
      other.n_ = other.cap_ = 0;
    }
    return *this;
  }
  // Most vectors are empty when they go (moved from, or never filled): no call for those.
  ~Vec() {
    if (p_ != nullptr) release();
  }

  // To any container made from a pair of pointers (std::vector), for tests and tools.
  template <class V,
            class = decltype(V(static_cast<const T*>(nullptr), static_cast<const T*>(nullptr)))>
  explicit operator V() const {
    return V(begin(), end());
  }

  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  T* data() { return static_cast<T*>(p_); }
  const T* data() const { return static_cast<const T*>(p_); }
  T* begin() { return data(); }
  T* end() { return data() + n_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + n_; }
  T& operator[](size_t i) {
    TOLVANE_ASSERT(i < n_);
    return data()[i];
  }
  const T& operator[](size_t i) const {
    TOLVANE_ASSERT(i < n_);
    return data()[i];
  }
  T& front() {
    TOLVANE_ASSERT(n_ != 0);
    return data()[0];
  }
  const T& front() const {
    TOLVANE_ASSERT(n_ != 0);
    return data()[0];
  }
  T& back() {
    TOLVANE_ASSERT(n_ != 0);
    return data()[n_ - 1];
  }
  const T& back() const {
    TOLVANE_ASSERT(n_ != 0);
    return data()[n_ - 1];
  }
  // Checked: stops the program on an index past the end.
  const T& at(size_t i) const {
    if (i >= n_) TOLVANE_TRAP();
    return data()[i];
  }

  // At most max_size() elements, so that their size in bytes does not wrap around.
  void reserve(size_t n) {
    TOLVANE_ASSERT(n <= max_size());
    if (n > cap_) detail::reserve(*this, n, sizeof(T), relocator());
  }
  static constexpr size_t max_size() { return static_cast<size_t>(-1) / sizeof(T); }
  void push_back(const T& x) { emplace_back(x); }
  void push_back(T&& x) { emplace_back(tolvane::move(x)); }
  // The arguments may refer to an element: the new one is made before any element moves.
  template <class... Args>
  T& emplace_back(Args&&... args) {
    // The count grows only once the element exists, so a constructor that throws (out of
    // memory) leaves the array as it was.
    if (n_ < cap_) {
      T* slot = new (data() + n_) T(tolvane::forward<Args>(args)...);
      ++n_;
      return *slot;
    }
    size_t cap = detail::next_capacity(cap_);
    T* p = static_cast<T*>(::operator new(cap * sizeof(T)));
    new (p + n_) T(tolvane::forward<Args>(args)...);
    detail::adopt(*this, p, cap, sizeof(T), relocator());
    return data()[n_++];
  }
  void pop_back() {
    TOLVANE_ASSERT(n_ != 0);
    data()[--n_].~T();
  }
  // Last to first, as pop_back would, without a call for each element.
  void clear() {
    while (n_ > 0) data()[--n_].~T();
  }

 private:
  static constexpr detail::Relocate relocator() {
    return kRelocatable<T> ? nullptr : &detail::relocate<T>;
  }
  void release() {
    for (size_t i = n_; i > 0; --i) data()[i - 1].~T();
    ::operator delete(p_);
  }
};

// The empty value of every Optional.
struct NoneT {
  explicit constexpr NoneT(int) {}
};
inline constexpr NoneT kNone{0};

namespace detail {

// Callable only with what converts to T implicitly.
template <class T>
T implicitly(T value);

// Plain values are stored as they are, which keeps Optional usable in constant expressions.
template <class T, bool Plain = kTrivial<T>>
class OptionalStorage {
 public:
  constexpr OptionalStorage() = default;
  constexpr explicit OptionalStorage(T value) : value_(value), has_(true) {}
  constexpr void reset() { has_ = false; }
  constexpr void set(T value) {
    value_ = value;
    has_ = true;
  }

 protected:
  T value_{};
  bool has_ = false;
};

template <class T>
class OptionalStorage<T, false> {
 public:
  OptionalStorage() {}
  // By reference: a tree or a string moves once into place, not once per layer.
  explicit OptionalStorage(T&& value) : has_(true) { new (&value_) T(tolvane::move(value)); }
  explicit OptionalStorage(const T& value) : has_(true) { new (&value_) T(value); }
  OptionalStorage(const OptionalStorage& other) : has_(other.has_) {
    if (has_) new (&value_) T(other.value_);
  }
  OptionalStorage(OptionalStorage&& other) noexcept : has_(other.has_) {
    if (has_) new (&value_) T(tolvane::move(other.value_));
  }
  OptionalStorage& operator=(const OptionalStorage& other) {
    if (this != &other) {
      if (other.has_) {
        set(other.value_);
      } else {
        reset();
      }
    }
    return *this;
  }
  OptionalStorage& operator=(OptionalStorage&& other) noexcept {
    if (this != &other) {
      if (other.has_) {
        set(tolvane::move(other.value_));
      } else {
        reset();
      }
    }
    return *this;
  }
  ~OptionalStorage() { reset(); }

  void reset() {
    if (has_) value_.~T();
    has_ = false;
  }
  void set(T value) {
    reset();
    new (&value_) T(tolvane::move(value));
    has_ = true;
  }

 protected:
  union {
    T value_;
  };
  bool has_ = false;
};

}  // namespace detail

// A value or nothing.
template <class T>
class Optional : public detail::OptionalStorage<T> {
  using Base = detail::OptionalStorage<T>;
  template <class O, class = decltype(tolvane::declval<const O&>().has_value())>
  using IfFrom = EnableIf<!kSameType<Unqualified<O>, Optional> &&
                          kConstructible<T, const typename O::value_type&>>;
  template <class O, class = decltype(tolvane::declval<const O&>().has_value())>
  using IfTo = EnableIf<!kSameType<Unqualified<O>, Optional> &&
                        kConstructible<typename O::value_type, const T&>>;

 public:
  using value_type = T;
  static constexpr bool relocatable = kRelocatable<T>;

  constexpr Optional() = default;
  constexpr Optional(NoneT) {}
  constexpr Optional(const T& value) : Base(value) {}
  constexpr Optional(T&& value) : Base(tolvane::move(value)) {}
  // Any value that converts to T, as `return c;` with a narrower `c`.
  template <class U, class = decltype(detail::implicitly<T>(tolvane::declval<U>()))>
  constexpr Optional(U&& value) : Base(T(tolvane::forward<U>(value))) {}

  // From and to another optional of the same value type (std::optional), for tests and tools.
  template <class O, class = IfFrom<O>>
  explicit Optional(const O& other) {
    if (other.has_value()) this->set(T(*other));
  }
  template <class O, class = IfTo<O>>
  explicit operator O() const {
    return this->has_ ? O(typename O::value_type(this->value_)) : O();
  }

  constexpr Optional& operator=(NoneT) {
    this->reset();
    return *this;
  }

  constexpr bool has_value() const { return this->has_; }
  constexpr explicit operator bool() const { return this->has_; }
  constexpr T& operator*() {
    TOLVANE_ASSERT(this->has_);
    return this->value_;
  }
  constexpr const T& operator*() const {
    TOLVANE_ASSERT(this->has_);
    return this->value_;
  }
  constexpr T* operator->() {
    TOLVANE_ASSERT(this->has_);
    return &this->value_;
  }
  constexpr const T* operator->() const {
    TOLVANE_ASSERT(this->has_);
    return &this->value_;
  }
  constexpr T& value() {
    TOLVANE_ASSERT(this->has_);
    return this->value_;
  }
  constexpr const T& value() const {
    TOLVANE_ASSERT(this->has_);
    return this->value_;
  }
  constexpr T value_or(T other) const { return this->has_ ? this->value_ : other; }
  using Base::reset;
  template <class... Args>
  T& emplace(Args&&... args) {
    this->set(T(tolvane::forward<Args>(args)...));
    return this->value_;
  }

  friend constexpr bool operator==(const Optional& a, const Optional& b) {
    return a.has_ == b.has_ && (!a.has_ || a.value_ == b.value_);
  }
  friend constexpr bool operator!=(const Optional& a, const Optional& b) { return !(a == b); }
  friend constexpr bool operator==(const Optional& a, NoneT) { return !a.has_; }
  friend constexpr bool operator!=(const Optional& a, NoneT) { return a.has_; }
};

}  // namespace tolvane
