/*
 * Checks unified_diff in two ways: against exact expected text, and by patching random texts with
 * its output and comparing the result with what apply makes of the same edits. The patching helper
 * reads only the old-file half of each hunk header, so the new-file line numbers are checked by
 * the exact cases alone.
 */
#include "tools/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::diff {
namespace {

// `text` with the hunks of the unified diff `diff` applied as patch(1) applies them, each at the
// line its header names, its context and removed lines checked; "mismatch" when one does not fit.
std::string patched(const std::string& text, const std::string& diff) {
  // Each line keeps its newline, so a last line without one stays distinguishable.
  std::vector<std::string> in;
  for (size_t at = 0; at < text.size();) {
    size_t n = text.find('\n', at);
    n = n == std::string::npos ? text.size() : n + 1;
    in.push_back(text.substr(at, n - at));
    at = n;
  }
  std::vector<std::string> out;
  size_t next = 0;
  std::vector<std::string> body;
  // Needs a newline at the end of `diff`, since each step moves to just after the next one found.
  for (size_t at = 0; at < diff.size();) {
    size_t n = diff.find('\n', at);
    body.push_back(diff.substr(at, n + 1 - at));
    at = n + 1;
  }
  // Entries 0 and 1 are the --- and +++ lines; from there on, i stands at a hunk header whenever
  // this loop starts a round.
  for (size_t i = 2; i < body.size();) {
    size_t from = std::stoul(body[i].substr(4));
    size_t comma = body[i].find(',');
    size_t space = body[i].find(' ', 4);
    // A count of 1 is left out of the header. In "@@ -1 +1,2 @@" the first comma comes after the
    // space that ends the old range, so it belongs to the new range and the old count is 1.
    size_t count = comma < space ? std::stoul(body[i].substr(comma + 1)) : 1;
    // With no old lines, the header names the line after which the hunk inserts, so -0,0 starts at
    // index 0; otherwise the number is 1-based.
    size_t start = count == 0 ? from : from - 1;
    while (next < start) out.push_back(in[next++]);
    // Hunk lines begin with a sign character, so source text that starts with @@ cannot end the
    // hunk early.
    for (++i; i < body.size() && body[i].rfind("@@", 0) != 0; ++i) {
      std::string line = body[i].substr(1);
      // The marker on the following line says that this line's newline is not part of the text.
      if (i + 1 < body.size() && body[i + 1].rfind("\\", 0) == 0) line.pop_back();
      if (body[i][0] == '\\') continue;
      if (body[i][0] != '+') {
        if (next >= in.size() || in[next] != line) return "mismatch";
        ++next;
      }
      if (body[i][0] != '-') out.push_back(line);
    }
  }
  while (next < in.size()) out.push_back(in[next++]);
  std::string result;
  for (const std::string& l : out) result += l;
  return result;
}

TEST(Diff, DiffsAsPatchReadsThem) {
  struct Case {
    const char* before;
    // Offsets are bytes of `before`: in "a\n", an insertion at 1 extends the line to "ab", while
    // one at 2 adds a new line. Six unchanged lines between two changes still give one hunk, eight
    // give two. When the first hunk removes a line, the second reads -7,4 +6,3.
    std::vector<Edit> edits;
    const char* expected;
  } cases[] = {
      {"a\n", {}, ""},
      {"a\n", {{1, 1, ""}}, ""},
      {"a\nb\nc\n", {{2, 4, ""}}, "--- a/f\n+++ b/f\n@@ -1,3 +1,2 @@\n a\n-b\n c\n"},
      {"a\n",
       {{2, 2, "b"}},
       "--- a/f\n+++ b/f\n@@ -1 +1,2 @@\n a\n+b\n\\ No newline at end of file\n"},
      {"a\n", {{1, 1, "b"}}, "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+ab\n"},
      {"a",
       {{1, 1, "b\n"}},
       "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+ab\n"},
      {"", {{0, 0, "x\n"}}, "--- a/f\n+++ b/f\n@@ -0,0 +1 @@\n+x\n"},
      // An edit inside a line changes that line; removals that meet another line's are one.
      {"fn f() { x }\n",
       {{9, 10, "y"}},
       "--- a/f\n+++ b/f\n@@ -1 +1 @@\n-fn f() { x }\n+fn f() { y }\n"},
      {"1\n2\n3\n4\n",
       {{2, 4, ""}, {4, 5, "x"}},
       "--- a/f\n+++ b/f\n@@ -1,4 +1,3 @@\n 1\n-2\n-3\n+x\n 4\n"},
      // Hunks: changes further apart than twice the context are two.
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
       {{2, 3, "x"}, {21, 23, "y"}},
       "--- a/f\n+++ b/f\n@@ -1,5 +1,5 @@\n 1\n-2\n+x\n 3\n 4\n 5\n@@ -8,5 +8,5 @@\n 8\n 9\n 10\n"
       "-11\n+y\n 12\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n",
       {{0, 2, ""}, {18, 21, ""}},
       "--- a/f\n+++ b/f\n@@ -1,4 +1,3 @@\n-1\n 2\n 3\n 4\n@@ -7,4 +6,3 @@\n 7\n 8\n 9\n-10\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n",
       {{0, 2, ""}, {14, 16, ""}},
       "--- a/f\n+++ b/f\n@@ -1,8 +1,6 @@\n-1\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n"},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
       {{0, 2, "a\nb\n"}, {20, 23, ""}},
       "--- a/f\n+++ b/f\n@@ -1,4 +1,5 @@\n-1\n+a\n+b\n 2\n 3\n 4\n@@ -8,4 +9,3 @@\n 8\n 9\n 10\n"
       "-11\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unified_diff("f", c.before, c.edits), c.expected) << c.before;
  }
}

// Whatever the edits, the diff patches the text into exactly what they make of it.
TEST(Diff, DiffPatchesIntoTheEditedText) {
  // A fixed seed repeats the same rounds on each run; the unsigned arithmetic wraps by definition.
  uint32_t seed = 7;
  auto random = [&](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    // Drops the lowest bits, which repeat quickly in such a generator.
    return (seed >> 8) % n;
  };
  const char* pieces[] = {"a", "b", "\n", "\r\n", " ", "x\n"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (uint32_t k = random(40); k > 0; --k) text += pieces[random(6)];
    std::vector<Edit> edits;
    // `at` may equal the size, so insertions at the end and into an empty text occur too.
    for (size_t at = 0; at <= text.size();) {
      size_t begin = at + random(12);
      if (begin > text.size()) break;
      size_t end = std::min(text.size(), begin + random(5));
      std::string added;
      for (uint32_t k = random(3); k > 0; --k) added += pieces[random(6)];
      edits.push_back({begin, end, added});
      // Leaving a byte between edits keeps them sorted and disjoint, and moves on even after an
      // empty one.
      at = end + 1;
    }
    std::string diff = unified_diff("f", text, edits);
    // The qualified name turns off argument-dependent lookup, which could also find std::apply.
    std::string after = tolvane::diff::apply(text, edits);
    // An empty diff claims that nothing changed, so the text itself must then equal the edited
    // one.
    EXPECT_EQ(diff.empty() ? text : patched(text, diff), after) << text << "\n" << diff;
  }
}

}  // namespace
}  // namespace tolvane::diff
