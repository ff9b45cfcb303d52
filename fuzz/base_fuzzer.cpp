// The core's vocabulary types against the standard ones: random sequences of operations on
// String, Vec and Optional and on std::string, std::vector and std::optional side by side,
// compared after every step. Many operations take an argument that is the object itself or a
// part of it (a string appended to itself, an element pushed onto its own array, an optional
// assigned its own value), since growth that frees the old block first breaks exactly those.
// Every step is within the types' preconditions: a broken one is a bug of this target, and
// TOLVANE_ASSERT stops it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base.h"

namespace {

using tolvane::kNone;
using tolvane::Optional;
using tolvane::String;
using tolvane::StrView;
using tolvane::Vec;

// Sizes stay small, so that appending a string to itself does not exhaust memory.
constexpr size_t kMaxText = 4096;
// A push happens only while the model holds fewer elements than this, so an array ends with at
// most 128. The other operations copy, move or shrink arrays that already keep the limit.
constexpr size_t kMaxItems = 128;
// Ends a long input after this many steps even if bytes remain, since each step also compares the
// whole state it works on.
constexpr int kMaxSteps = 4000;

// The loop counter of the entry point, counted from 0. It is global, as is the operation name
// below, so that a failed comparison can report both without passing them through each check.
int g_step = 0;
// Set at the start of a case, before its precondition is tested, so it also names an operation
// that was skipped for lack of room or of elements.
const char* g_op = "";

// Does not return, and callers rely on that: a wrong size stops here before the element loops
// index past the end of the shorter array.
[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "base_fuzzer: %s differs from the standard type after step %d (%s)\n", what,
               g_step, g_op);
  std::abort();
}

// The size test comes first and the && chain stops there, so memcmp reads the same number of bytes
// from both sides. memcmp is used because the text may contain NUL bytes; the terminator after the
// last byte is tested separately.
bool same(const String& s, const std::string& m) {
  return s.size() == m.size() && s.empty() == m.empty() &&
         std::memcmp(s.data(), m.data(), m.size()) == 0 && s.c_str()[s.size()] == '\0' &&
         static_cast<size_t>(s.end() - s.begin()) == m.size() && s.view().size() == m.size();
}

// One overload of check exists for each pair of types, so the step functions can end with the same
// call whatever they work on.
void check(const String& s, const std::string& m) {
  if (!same(s, m)) mismatch("a String");
}

void check(const Vec<String>& v, const std::vector<std::string>& m) {
  // The sizes must agree before the loop below, which takes its bound from the model and indexes
  // the Vec with it.
  if (v.size() != m.size() || v.empty() != m.empty() ||
      static_cast<size_t>(v.end() - v.begin()) != m.size()) {
    mismatch("the size of a Vec<String>");
  }
  for (size_t i = 0; i < m.size(); ++i) {
    if (!same(v[i], m[i])) mismatch("an element of a Vec<String>");
  }
}

void check(const Vec<int>& v, const std::vector<int>& m) {
  if (v.size() != m.size()) mismatch("the size of a Vec<int>");
  for (size_t i = 0; i < m.size(); ++i) {
    if (v[i] != m[i]) mismatch("an element of a Vec<int>");
  }
}

void check(const Optional<String>& o, const std::optional<std::string>& m) {
  // Three ways of asking the same question must agree with the model. For a full optional,
  // has_value() and the bool conversion give true while comparison with kNone gives false, hence
  // the negation on the last one.
  if (o.has_value() != m.has_value() || static_cast<bool>(o) != static_cast<bool>(m) ||
      (o == kNone) != !m.has_value()) {
    mismatch("whether an Optional<String> holds a value");
  }
  // The test above has shown that both sides are full or both empty, so a full model means that *o
  // may be read.
  if (m && !same(*o, *m)) mismatch("the value of an Optional<String>");
}

void check(const Optional<int>& o, const std::optional<int>& m) {
  if (o.has_value() != m.has_value() || (m && *o != *m)) mismatch("an Optional<int>");
}

// Read-only members, which must answer as the standard ones do.
void queries(FuzzedDataProvider& in, const String& a, const std::string& ma, const String& b,
             const std::string& mb) {
  g_op = "queries";
  StrView v = a.view();
  std::string_view mv = ma;
  // A position equal to the size is allowed and gives an empty result; std::string_view::substr
  // throws beyond it. The length may run past the end, so that clamping is compared too: with 5
  // characters, pos 4 and len 7 both must give one character.
  size_t pos = in.ConsumeIntegralInRange<size_t>(0, ma.size());
  size_t len = in.ConsumeIntegralInRange<size_t>(0, ma.size() + 2);
  StrView sub = v.substr(pos, len);
  if (std::string_view(sub) != mv.substr(pos, len)) mismatch("substr");
  if ((a == b) != (ma == mb) || (a != b) != (ma != mb)) mismatch("==");
  if ((a < b) != (ma < mb)) mismatch("<");  // both compare bytes as unsigned char
  char c = in.ConsumeIntegral<char>();
  // The results are compared as they are, so the value that means "not found" must be the same as
  // well.
  if (v.find(c, pos) != mv.find(c, pos)) mismatch("find(char)");
  if (v.rfind(c) != mv.rfind(c)) mismatch("rfind(char)");
  // A prefix of the other string, possibly empty. When a and b are the same string, the needle is
  // a prefix of the text searched, so a match at 0 is certain when pos is 0.
  StrView needle = b.view().substr(0, in.ConsumeIntegralInRange<size_t>(0, mb.size()));
  std::string_view mneedle(needle);
  if (v.find(needle, pos) != mv.find(mneedle, pos)) mismatch("find(StrView)");
  bool starts = mv.substr(0, mneedle.size()) == mneedle;
  // The size test guards the subtraction: with 2 characters against a needle of 5, the unsigned
  // difference would wrap and substr would throw.
  bool ends = mv.size() >= mneedle.size() && mv.substr(mv.size() - mneedle.size()) == mneedle;
  if (v.starts_with(needle) != starts || v.ends_with(needle) != ends) mismatch("starts/ends_with");
  // An empty string has no first or last character, and size() - 1 would wrap to a huge upper
  // limit for the index below.
  if (!ma.empty()) {
    if (a.back() != ma.back() || v.front() != ma.front() || v.back() != ma.back()) {
      mismatch("front/back");
    }
    size_t i = in.ConsumeIntegralInRange<size_t>(0, ma.size() - 1);
    if (a[i] != ma[i] || v[i] != ma[i]) mismatch("[]");
  }
  // Copies of the views are shortened, not the strings. The second amount is drawn from what the
  // first removal left: of 10 characters, removing 4 leaves at most 6 to take from the end.
  StrView cut = v;
  std::string_view mcut = mv;
  size_t n = in.ConsumeIntegralInRange<size_t>(0, mcut.size());
  cut.remove_prefix(n);
  mcut.remove_prefix(n);
  n = in.ConsumeIntegralInRange<size_t>(0, mcut.size());
  cut.remove_suffix(n);
  mcut.remove_suffix(n);
  if (std::string_view(cut) != mcut) mismatch("remove_prefix/remove_suffix");
}

// Applies one operation to s and the same one to m. Arguments are drawn from the sizes of the
// model, which equal those of the real strings because the previous step ended with a successful
// check.
void string_step(FuzzedDataProvider& in, String (&s)[3], std::string (&m)[3]) {
  size_t a = in.ConsumeIntegralInRange<size_t>(0, 2);
  size_t b = in.ConsumeIntegralInRange<size_t>(0, 2);  // often a itself
  // The size that s[a] would have after appending s[b]. For a string added to itself it counts the
  // text twice, as the result does: 2048 + 2048 is allowed, 2049 + 2049 is skipped.
  bool small = m[a].size() + m[b].size() <= kMaxText;
  switch (in.ConsumeIntegralInRange<int>(0, 19)) {
    case 0:
      g_op = "s += t.view()";
      if (small) {
        s[a] += s[b].view();
        // The model appends a separate copy, so its result does not depend on how an argument
        // inside the destination is handled.
        m[a] += std::string(m[b]);
      }
      break;
    case 1: {
      g_op = "s += t.view().substr(pos, len)";
      size_t pos = in.ConsumeIntegralInRange<size_t>(0, m[b].size());
      // The length may exceed the rest of the text by one, to reach the clamping in substr. The
      // next case passes a raw pointer and length, which nothing clamps, so its limit is exact.
      size_t len = in.ConsumeIntegralInRange<size_t>(0, m[b].size() - pos + 1);
      if (small) {
        s[a] += s[b].view().substr(pos, len);
        m[a] += m[b].substr(pos, len);
      }
      break;
    }
    case 2: {
      g_op = "s.append(t.data() + pos, len)";
      size_t pos = in.ConsumeIntegralInRange<size_t>(0, m[b].size());
      size_t len = in.ConsumeIntegralInRange<size_t>(0, m[b].size() - pos);
      if (small) {
        // With a == b the pointer leads into the buffer that append may have to replace, so the
        // bytes must be read before that buffer is given up.
        s[a].append(s[b].data() + pos, len);
        m[a].append(m[b], pos, len);
      }
      break;
    }
    case 3: {
      g_op = "s.push_back(c)";
      char c = in.ConsumeIntegral<char>();
      if (m[a].size() < kMaxText) {
        s[a].push_back(c);
        m[a].push_back(c);
      }
      break;
    }
    case 4:
      g_op = "s += s[i]";
      // The index needs at least one character to choose from, and the result grows by one, so a
      // string already at the limit is left as it is.
      if (!m[a].empty() && m[a].size() < kMaxText) {
        size_t i = in.ConsumeIntegralInRange<size_t>(0, m[a].size() - 1);
        s[a] += s[a][i];
        m[a] += m[a][i];
      }
      break;
    case 5:
      g_op = "s.pop_back()";
      if (!m[a].empty()) {
        s[a].pop_back();
        m[a].pop_back();
      }
      break;
    case 6:
      g_op = "s.clear()";
      s[a].clear();
      m[a].clear();
      break;
    case 7: {
      g_op = "s.reserve(n)";
      // The amount may be below the current size, and the text must survive either way. Capacities
      // are not compared, as the standard leaves growth to the implementation.
      size_t n = in.ConsumeIntegralInRange<size_t>(0, 300);
      s[a].reserve(n);
      m[a].reserve(n);
      break;
    }
    case 8:
      g_op = "s = t";
      s[a] = s[b];
      m[a] = m[b];
      break;
    case 9:
      g_op = "s = std::move(t)";
      // The standard promises no particular text for a string after a self-move, so the model is
      // left untouched here instead of being moved too.
      if (a == b) {
        // A string moved into itself keeps its text.
        String& alias = s[b];
        s[a] = std::move(alias);
      } else {
        s[a] = std::move(s[b]);
        m[a] = std::move(m[b]);
        // String must be empty after a move. A moved-from std::string is valid but its text is
        // unspecified, so the model is cleared by hand to make the final comparison meaningful.
        if (!s[b].empty()) mismatch("a moved-from String");
        m[b].clear();
      }
      break;
    case 10: {
      g_op = "String(s), String(std::move(s))";
      // The text goes from s[a] into a copy and then, by move, through a temporary into s[b]; the
      // copy finally restores s[a]. With a == b the restoring assignment simply writes the same
      // text again, so the order also works for one string.
      String copy(s[a]);
      check(copy, m[a]);
      String moved(std::move(s[a]));
      if (!s[a].empty() || s[a].c_str()[0] != '\0') mismatch("a moved-from String");
      check(moved, m[a]);
      s[b] = std::move(moved);
      s[a] = copy;
      m[b] = m[a];
      break;
    }
    case 11: {
      g_op = "s = String(t.view().substr(pos, len))";
      size_t pos = in.ConsumeIntegralInRange<size_t>(0, m[b].size());
      size_t len = in.ConsumeIntegralInRange<size_t>(0, m[b].size() - pos + 1);
      // The temporary is complete before the assignment starts, so the source may be the very
      // string that is replaced.
      s[a] = String(s[b].view().substr(pos, len));
      m[a] = m[b].substr(pos, len);
      break;
    }
    case 12:
      g_op = "s = s + t";
      if (small) {
        s[a] = s[a] + s[b];
        m[a] = m[a] + m[b];
      }
      break;
    case 13: {
      g_op = "s = decimal(n)";
      // The full 64-bit range is used, so the text runs from "0" to the 20 digits of
      // 18446744073709551615.
      uint64_t n = in.ConsumeIntegral<uint64_t>();
      s[a] = tolvane::decimal(n);
      m[a] = std::to_string(n);
      break;
    }
    case 14:
      g_op = "s[i] = c";
      if (!m[a].empty()) {
        size_t i = in.ConsumeIntegralInRange<size_t>(0, m[a].size() - 1);
        char c = in.ConsumeIntegral<char>();
        s[a][i] = c;
        m[a][i] = c;
      }
      break;
    case 15: {
      g_op = "s += bytes";
      // ConsumeBytesAsString returns fewer bytes when the input runs short, so the limit below is
      // tested with the actual size. NUL bytes can occur here, which is how a string comes to hold
      // them in its middle.
      std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 40));
      if (m[a].size() + bytes.size() <= kMaxText) {
        s[a] += StrView(bytes);
        m[a] += bytes;
      }
      break;
    }
    case 16: {
      g_op = "s = String(t.data() + pos, len)";
      size_t pos = in.ConsumeIntegralInRange<size_t>(0, m[b].size());
      size_t len = in.ConsumeIntegralInRange<size_t>(0, m[b].size() - pos);
      s[a] = String(s[b].data() + pos, len);
      m[a] = m[b].substr(pos, len);
      break;
    }
    case 17:
      g_op = "s = s.view()";
      // Assigning a string its own view must change nothing, so the model has no matching step.
      s[a] = s[a].view();
      break;
    case 18:
      g_op = "s = c_str()";
      // Up to the first NUL, as a C string reads.
      s[a] = String(s[b].c_str());
      m[a] = std::string(m[b].c_str());
      break;
    default:
      // Changes neither string; the comparison after the switch confirms that.
      queries(in, s[a], m[a], s[b], m[b]);
      break;
  }
  // The strings not named by the operation are compared too, so a write that reaches a neighbour
  // is noticed in the same step.
  for (size_t i = 0; i < 3; ++i) check(s[i], m[i]);
}

void vec_step(FuzzedDataProvider& in, Vec<String> (&v)[2], std::vector<std::string> (&m)[2]) {
  size_t a = in.ConsumeIntegralInRange<size_t>(0, 1);
  size_t b = in.ConsumeIntegralInRange<size_t>(0, 1);
  bool room = m[a].size() < kMaxItems;
  // Requires a non-empty array: for size 0 the upper limit would wrap, and the index could be
  // anything. The cases below test for that before calling it.
  auto pick = [&](size_t k) { return in.ConsumeIntegralInRange<size_t>(0, m[k].size() - 1); };
  switch (in.ConsumeIntegralInRange<int>(0, 16)) {
    case 0:
      g_op = "v.push_back(v[i])";
      if (room && !m[a].empty()) {
        size_t i = pick(a);
        v[a].push_back(v[a][i]);
        m[a].push_back(m[a][i]);
      }
      break;
    case 1:
      g_op = "v.push_back(std::move(v[i]))";
      if (room && !m[a].empty()) {
        size_t i = pick(a);
        // The source is an element of the array that grows. Growth keeps the order, so index i
        // still names it afterwards, and it must then be empty while the new last element holds
        // the text.
        v[a].push_back(std::move(v[a][i]));
        m[a].push_back(std::move(m[a][i]));
        if (!v[a][i].empty()) mismatch("a moved-from String in a Vec");
        m[a][i].clear();
      }
      break;
    case 2:
      g_op = "v.emplace_back(v[i].view())";
      if (room && !m[a].empty()) {
        size_t i = pick(a);
        // The new element is built from a view into an existing element, so it must be constructed
        // while that text is still alive, even when the array moves to a larger block.
        v[a].emplace_back(v[a][i].view());
        std::string copy = m[a][i];
        m[a].push_back(copy);
      }
      break;
    case 3:
      g_op = "v.emplace_back(w.back())";
      if (room && !m[b].empty()) {
        // With a == b this is the array's own last element, next to the place where the new one
        // goes.
        v[a].emplace_back(v[b].back());
        std::string copy = m[b].back();
        m[a].push_back(copy);
      }
      break;
    case 4: {
      g_op = "v.push_back(bytes)";
      std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 24));
      // Tested after the bytes are drawn, so a full array uses up the same input as one with room.
      if (room) {
        v[a].push_back(String(bytes));
        m[a].push_back(bytes);
      }
      break;
    }
    case 5:
      g_op = "v.pop_back()";
      if (!m[a].empty()) {
        v[a].pop_back();
        m[a].pop_back();
      }
      break;
    case 6:
      g_op = "v.clear()";
      v[a].clear();
      m[a].clear();
      break;
    case 7: {
      g_op = "v.reserve(n)";
      // Goes up to twice the item limit, so a block can be larger than the pushes alone would
      // need, and later pushes then happen without growth.
      size_t n = in.ConsumeIntegralInRange<size_t>(0, 2 * kMaxItems);
      v[a].reserve(n);
      m[a].reserve(n);
      break;
    }
    case 8:
      g_op = "v = w";
      if (m[b].size() <= kMaxItems) {
        v[a] = v[b];
        m[a] = m[b];
      }
      break;
    case 9:
      g_op = "v = std::move(w)";
      if (a == b) {
        Vec<String>& alias = v[b];
        // Moving an array into itself must keep its elements. The model stays as it is, since the
        // standard does not promise the same for std::vector.
        v[a] = std::move(alias);
      } else {
        v[a] = std::move(v[b]);
        m[a] = std::move(m[b]);
        if (!v[b].empty()) mismatch("a moved-from Vec");
        m[b].clear();
      }
      break;
    case 10: {
      g_op = "Vec(v), Vec(std::move(v))";
      Vec<String> copy(v[a]);
      check(copy, m[a]);
      Vec<String> moved(std::move(v[a]));
      if (!v[a].empty()) mismatch("a moved-from Vec");
      check(moved, m[a]);
      // Moves the elements back, so the array ends as it began and the model needs no change.
      v[a] = std::move(moved);
      break;
    }
    case 11:
      g_op = "v[i] += v[j].view()";
      if (!m[a].empty()) {
        size_t i = pick(a);
        size_t j = pick(a);
        if (m[a][i].size() + m[a][j].size() <= kMaxText) {
          // i and j may be equal, in which case an element is appended to itself in place.
          v[a][i] += v[a][j].view();
          m[a][i] += std::string(m[a][j]);
        }
      }
      break;
    case 12:
      g_op = "v[i] = w[j]";
      if (!m[a].empty() && !m[b].empty()) {
        size_t i = pick(a);
        size_t j = pick(b);
        // With a == b and i == j this is a self-assignment of one element, which must keep its
        // text.
        v[a][i] = v[b][j];
        m[a][i] = m[b][j];
      }
      break;
    case 13:
      g_op = "v = {v.front(), v.back()}";
      if (!m[a].empty()) {
        // Both elements are copied into a new array before the old one is replaced. With a single
        // element, front and back are the same one, so {"x"} becomes {"x", "x"}.
        v[a] = Vec<String>{v[a].front(), v[a].back()};
        m[a] = std::vector<std::string>{m[a].front(), m[a].back()};
      }
      break;
    case 14:
      g_op = "std::vector(v)";
      // Only the size of the converted vector is compared.
      if (std::vector<String>(v[a]).size() != m[a].size()) mismatch("std::vector(Vec)");
      break;
    case 15:
      g_op = "v.emplace_back(v[i] + v[j])";
      if (room && !m[a].empty()) {
        size_t i = pick(a);
        size_t j = pick(a);
        if (m[a][i].size() + m[a][j].size() <= kMaxText) {
          // The sum is a temporary String of its own, so unlike the cases above the argument does
          // not point into the array.
          v[a].emplace_back(v[a][i] + v[a][j]);
          std::string joined = m[a][i] + m[a][j];
          m[a].push_back(joined);
        }
      }
      break;
    default: {
      g_op = "back() = c";
      if (!m[a].empty()) {
        char c = in.ConsumeIntegral<char>();
        // Appends through the reference that back() returns, so the change must appear in the
        // array itself.
        v[a].back() += c;
        m[a].back() += c;
      }
      break;
    }
  }
  for (size_t i = 0; i < 2; ++i) check(v[i], m[i]);
}

// The same idea for a plain element type. There is a single array here, so aliasing comes from its
// own elements and from assigning it to itself.
void int_vec_step(FuzzedDataProvider& in, Vec<int>& v, std::vector<int>& m) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      g_op = "ints.push_back(ints[i])";
      if (!m.empty() && m.size() < kMaxItems) {
        size_t i = in.ConsumeIntegralInRange<size_t>(0, m.size() - 1);
        // The argument refers to an int inside the array, whose old value must still be read
        // correctly if the push has to grow the block.
        v.push_back(v[i]);
        m.push_back(m[i]);
      }
      break;
    case 1: {
      g_op = "ints.emplace_back(n)";
      int n = in.ConsumeIntegral<int>();
      if (m.size() < kMaxItems) {
        v.emplace_back(n);
        m.emplace_back(n);
      }
      break;
    }
    case 2:
      g_op = "ints.pop_back()";
      if (!m.empty()) {
        v.pop_back();
        m.pop_back();
      }
      break;
    case 3: {
      g_op = "ints = ints";
      Vec<int>& alias = v;
      // Copy assignment to itself through a second name; the elements must stay, so the model does
      // nothing.
      v = alias;
      break;
    }
    default:
      g_op = "ints.front() = ints.back()";
      if (!m.empty()) {
        v.front() = v.back();
        m.front() = m.back();
      }
      break;
  }
  check(v, m);
}

// Works on two optional strings and one optional int. With two strings, an assignment can meet
// each combination of full and empty sides, and a == b gives self-assignment.
void optional_step(FuzzedDataProvider& in, Optional<String> (&o)[2],
                   std::optional<std::string> (&m)[2], Optional<int>& oi, std::optional<int>& mi) {
  size_t a = in.ConsumeIntegralInRange<size_t>(0, 1);
  size_t b = in.ConsumeIntegralInRange<size_t>(0, 1);
  switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    case 0: {
      g_op = "o = String(bytes)";
      std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange<size_t>(0, 24));
      o[a] = String(bytes);
      m[a] = bytes;
      break;
    }
    case 1:
      g_op = "o.emplace(*o)";
      if (m[a]) {
        // The argument is the value about to be replaced, so the new value must be built before
        // the old one is destroyed.
        o[a].emplace(*o[a]);
        // std::optional::emplace destroys the held value first, so the model has to pass a copy
        // made beforehand.
        std::string copy = *m[a];
        m[a].emplace(copy);
      }
      break;
    case 2:
      g_op = "o.emplace(o->view())";
      if (m[a]) {
        // Here the argument is a view, so what must outlive the replacement is the text behind it
        // and not a String object.
        o[a].emplace(o[a]->view());
        std::string copy = *m[a];
        m[a].emplace(copy);
      }
      break;
    case 3:
      g_op = "o = w";
      o[a] = o[b];
      m[a] = m[b];
      break;
    case 4:
      g_op = "o = std::move(w)";
      if (a == b) {
        Optional<String>& alias = o[b];
        o[a] = std::move(alias);
      } else {
        o[a] = std::move(o[b]);
        m[a] = std::move(m[b]);
        // The moved-from optional still holds a value, itself moved from.
        if (m[b]) {
          if (!o[b] || !o[b]->empty()) mismatch("a moved-from Optional");
          // The text of a moved-from std::string is unspecified, so the model is set to the empty
          // text just demanded of the real one.
          m[b]->clear();
        }
      }
      break;
    case 5:
      g_op = "o = kNone";
      o[a] = kNone;
      m[a] = std::nullopt;
      break;
    case 6:
      g_op = "o.reset()";
      o[a].reset();
      m[a].reset();
      break;
    case 7:
      g_op = "o = *w";
      if (m[b]) {
        // With a == b the assigned value lies inside the destination.
        o[a] = *o[b];
        std::string copy = *m[b];
        m[a] = copy;
      }
      break;
    case 8: {
      g_op = "Optional(o), Optional(std::move(o))";
      Optional<String> copy(o[a]);
      check(copy, m[a]);
      Optional<String> moved(std::move(o[a]));
      check(moved, m[a]);
      // Puts the value back, so the model stays unchanged whether the optional was full or empty.
      o[a] = std::move(moved);
      break;
    }
    case 9:
      g_op = "*o += w->view()";
      if (m[a] && m[b] && m[a]->size() + m[b]->size() <= kMaxText) {
        *o[a] += o[b]->view();
        *m[a] += std::string(*m[b]);
      }
      break;
    case 10: {
      g_op = "o.value_or(...)";
      String fallback("fallback");
      // An empty optional must give the fallback and a full one its own text, so both outcomes are
      // compared by the same line.
      if (!same(o[a].value_or(fallback), m[a].value_or("fallback"))) mismatch("value_or");
      if (std::optional<std::string>(o[a]) != m[a]) mismatch("std::optional(Optional)");
      if (m[a] && !same(o[a].value(), *m[a])) mismatch("value()");
      break;
    }
    default: {
      g_op = "ints: o = n, o = kNone, o = o";
      switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
          int n = in.ConsumeIntegral<int>();
          oi = n;
          mi = n;
          break;
        }
        case 1:
          oi = kNone;
          mi.reset();
          break;
        default: {
          Optional<int>& alias = oi;
          oi = alias;
          break;
        }
      }
      // An empty optional and one holding 7 both answer 7 here. The comparison after the switch
      // tells them apart, as it also tests whether a value is held.
      if (oi.value_or(7) != mi.value_or(7)) mismatch("value_or of an Optional<int>");
      break;
    }
  }
  for (size_t i = 0; i < 2; ++i) check(o[i], m[i]);
  check(oi, mi);
}

}  // namespace

// The state is local and starts the same for each input, so an input replays to the same result.
// The model arrays must begin with the same contents as the real ones, because the first step
// already draws indexes from them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  String s[3] = {String(), String("a"), String("abcdefghijklmno")};
  std::string ms[3] = {"", "a", "abcdefghijklmno"};
  Vec<String> v[2];
  std::vector<std::string> mv[2];
  Vec<int> ints;
  std::vector<int> mints;
  Optional<String> o[2];
  std::optional<std::string> mo[2];
  Optional<int> oi;
  std::optional<int> mi;
  // If the input runs out inside a step, the provider returns the lowest value of each requested
  // range, so the step still finishes within its limits and the loop then ends.
  for (g_step = 0; g_step < kMaxSteps && in.remaining_bytes() > 0; ++g_step) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        string_step(in, s, ms);
        break;
      case 1:
        vec_step(in, v, mv);
        break;
      case 2:
        int_vec_step(in, ints, mints);
        break;
      default:
        optional_step(in, o, mo, oi, mi);
        break;
    }
  }
  return 0;
}
