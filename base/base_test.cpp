#include "base/base.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/base_ostream.h"

namespace tolvane {
namespace {

// The readers of rustc's version text run at compile time on these.
constexpr Optional<size_t> first_digit(StrView s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') return i;
  }
  return kNone;
}
static_assert(*first_digit("rustc 1.85") == 6);
static_assert(!first_digit("rustc"));
static_assert(StrView("a b c").rfind(' ') == 3);
static_assert(StrView("abc").substr(3).empty());

TEST(StrView, FindAndSubstrAtTheEdges) {
  struct Case {
    const char* text;
    const char* needle;
    size_t from;
    size_t want;
  };
  const Case cases[] = {
      {"", "", 0, 0},      {"", "a", 0, StrView::npos},     {"abc", "", 3, 3},
      {"abc", "c", 2, 2},  {"abc", "c", 3, StrView::npos},  {"abc", "abcd", 0, StrView::npos},
      {"aab", "ab", 0, 1}, {"a\0b", "b", 0, StrView::npos},  // a literal ends at its NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StrView(c.text).find(StrView(c.needle), c.from), c.want)
        << c.text << " / " << c.needle;
  }
  StrView s("rustc 1.85.0");
  EXPECT_EQ(s.substr(6, 2), "1.");
  EXPECT_EQ(s.substr(6, 100), "1.85.0");
  EXPECT_TRUE(s.starts_with("rustc "));
  EXPECT_TRUE(s.ends_with(".0"));
  EXPECT_FALSE(s.ends_with("rustc 1.85.0!"));
  EXPECT_TRUE(StrView("ab") < StrView("b"));
  EXPECT_TRUE(StrView("a") < StrView("ab"));
  EXPECT_TRUE(StrView("\x7f") < StrView("\x80"));  // bytes compare unsigned
}

TEST(String, GrowsKeepsItsBytesAndItsNul) {
  String s;
  EXPECT_STREQ(s.c_str(), "");
  std::string model;
  for (int i = 0; i < 1000; ++i) {
    s += static_cast<char>('a' + i % 26);
    s += decimal(static_cast<uint64_t>(i));
    model += static_cast<char>('a' + i % 26) + std::to_string(i);
  }
  EXPECT_EQ(std::string(s), model);
  EXPECT_EQ(s.c_str()[s.size()], '\0');
  String copy = s;
  String moved = std::move(copy);
  EXPECT_EQ(moved, s);
  copy = moved;  // a moved-from string can be assigned again
  EXPECT_EQ(copy, s);
  EXPECT_EQ(String("x") + "y" + StrView(std::string("z")), "xyz");
  EXPECT_EQ(decimal(0), "0");
  EXPECT_EQ(decimal(UINT64_MAX), "18446744073709551615");
}

// Each appends a part of the string to itself, so that the source is the buffer that growth
// replaces.
TEST(String, AppendingItsOwnBytesSurvivesGrowth) {
  struct Case {
    const char* name;
    void (*append)(String& s);
    size_t pos;  // of the part of the model appended, and its length
    size_t len;
  };
  const Case cases[] = {
      {"+= view", [](String& s) { s += s.view(); }, 0, StrView::npos},
      {"append all", [](String& s) { s.append(s.data(), s.size()); }, 0, StrView::npos},
      {"+= tail", [](String& s) { s += s.view().substr(1); }, 1, StrView::npos},
      {"+= middle", [](String& s) { s += s.view().substr(1, 2); }, 1, 2},
      {"+= last char", [](String& s) { s += s[s.size() - 1]; }, StrView::npos, 0},
  };
  for (const Case& c : cases) {
    String s("abcd");
    std::string model = "abcd";
    for (int i = 0; i < 12; ++i) {
      c.append(s);
      if (c.pos == StrView::npos) {
        model += model.back();
      } else {
        model += model.substr(c.pos, c.len);
      }
      ASSERT_EQ(std::string(s), model) << c.name << ", step " << i;
      ASSERT_EQ(s.c_str()[s.size()], '\0') << c.name;
    }
  }
}

TEST(String, AssigningAnEmptyStringLeavesNoText) {
  const String empty;
  const String other("other");
  String s("old text");
  s = empty;
  EXPECT_TRUE(s.empty());
  EXPECT_STREQ(s.c_str(), "");
  s = other;
  EXPECT_STREQ(s.c_str(), "other");
  s = String();
  EXPECT_STREQ(s.c_str(), "");
}

TEST(Vec, AppendingAnElementOfItselfSurvivesGrowth) {
  Vec<String> v;
  v.push_back("first");
  // Each push at full capacity moves the elements; the argument must be read before that.
  for (int i = 0; i < 100; ++i) v.push_back(v[0]);
  ASSERT_EQ(v.size(), 101u);
  for (const String& s : v) EXPECT_EQ(s, "first");
  Vec<String> w = {"a", "b"};
  w.emplace_back(w.back());
  EXPECT_EQ(std::vector<std::string>(w.begin(), w.end()),
            (std::vector<std::string>{"a", "b", "b"}));
}

TEST(Vec, CopiesMovesAndClears) {
  Vec<Vec<int>> v;
  for (int i = 0; i < 10; ++i) v.push_back(Vec<int>{i, i + 1});
  Vec<Vec<int>> copy = v;
  v.clear();
  EXPECT_TRUE(v.empty());
  ASSERT_EQ(copy.size(), 10u);
  EXPECT_EQ(copy[9].back(), 10);
  Vec<Vec<int>> moved = std::move(copy);
  EXPECT_EQ(moved.size(), 10u);
  copy = moved;
  Vec<Vec<int>>& alias = copy;
  copy = alias;  // assigning an array to itself keeps the contents
  EXPECT_EQ(copy.size(), 10u);
  EXPECT_EQ(copy.at(3).front(), 3);
  copy.pop_back();
  EXPECT_EQ(copy.size(), 9u);
}

// Which elements a Vec moves as bytes when it grows: plain values and the types that say so; a
// standard string, which may point into itself, is moved one by one.
static_assert(kRelocatable<int> && kRelocatable<const char*>);
static_assert(kRelocatable<String> && kRelocatable<Vec<String>> && kRelocatable<Optional<String>>);
static_assert(!kRelocatable<std::string> && !kRelocatable<Optional<std::string>>);

TEST(Vec, GrowsByMovingElementsThatPointIntoThemselves) {
  struct Case {
    const char* name;
    size_t count;
  };
  const Case cases[] = {{"within the first block", 3}, {"across several growths", 40}};
  for (const Case& c : cases) {
    // Short standard strings keep their bytes inside themselves.
    Vec<std::string> v;
    std::vector<std::string> expected;
    for (size_t i = 0; i < c.count; ++i) {
      v.push_back(std::to_string(i));
      expected.push_back(std::to_string(i));
    }
    v.emplace_back(v[0]);
    expected.push_back(expected[0]);
    v.reserve(v.size() + 100);
    EXPECT_EQ(std::vector<std::string>(v.begin(), v.end()), expected) << c.name;
  }
}

TEST(Optional, HoldsReleasesAndConverts) {
  Optional<String> o;
  EXPECT_FALSE(o.has_value());
  EXPECT_TRUE(o == kNone);
  o = String("held");
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, "held");
  Optional<String> copy = o;
  o = kNone;
  EXPECT_FALSE(o);
  EXPECT_EQ(copy->size(), 4u);
  EXPECT_EQ(Optional<int>(3).value_or(7), 3);
  EXPECT_EQ(Optional<int>().value_or(7), 7);
  unsigned char narrow = 200;
  Optional<char32_t> widened = narrow;
  EXPECT_EQ(*widened, 200u);
  // To and from the standard optional, as tests and tools use it.
  std::optional<std::string> s(copy);
  EXPECT_EQ(s, std::optional<std::string>("held"));
  Optional<String> back(std::optional<std::string>{});
  EXPECT_FALSE(back);
}

// Where the death tests put what they read, so that the read is not left out.
volatile size_t sink;

// Every precondition stops the program, naming the place and the condition, where TOLVANE_ASSERT
// is on (every build of this tree).
TEST(BaseDeathTest, BrokenPreconditionsStopTheProgram) {
  static_assert(TOLVANE_ASSERTIONS, "the tests run with the assertions on");
  struct Case {
    const char* name;
    void (*run)();
    const char* condition;  // a regular expression
  };
  const Case cases[] = {
      {"StrView[size]", [] { sink = StrView("ab")[2]; }, "i < n_"},
      {"StrView front of empty", [] { sink = StrView().front(); }, "n_ != 0"},
      {"StrView back of empty", [] { sink = StrView().back(); }, "n_ != 0"},
      {"StrView substr past the end", [] { sink = StrView("abc").substr(4).size(); }, "pos <= n_"},
      {"StrView remove_prefix past the end",
       [] {
         StrView v("abc");
         v.remove_prefix(4);
         sink = v.size();
       },
       "n <= n_"},
      {"StrView remove_suffix past the end",
       [] {
         StrView v("abc");
         v.remove_suffix(4);
         sink = v.size();
       },
       "n <= n_"},
      {"StrView of a null pointer",
       [] { sink = StrView(static_cast<const char*>(nullptr)).size(); }, "s\n"},
      {"String[size]", [] { sink = String("ab")[2]; }, "i < n_"},
      {"String[0] of empty, mutable",
       [] {
         String s;
         s[0] = 'x';
       },
       "i < n_"},
      {"String back of empty", [] { sink = String().back(); }, "n_ != 0"},
      {"String pop_back of empty",
       [] {
         String s;
         s.pop_back();
       },
       "n_ != 0"},
      {"Vec[size]",
       [] {
         sink = Vec<int>{1, 2}[2];
       },
       "i < n_"},
      {"Vec[0] of empty", [] { sink = Vec<int>()[0]; }, "i < n_"},
      {"Vec front of empty", [] { sink = Vec<int>().front(); }, "n_ != 0"},
      {"Vec back of empty", [] { sink = Vec<int>().back(); }, "n_ != 0"},
      // More elements than fit in memory: their size in bytes would wrap around to a small block.
      {"Vec reserve past max_size",
       [] {
         Vec<int64_t> v;
         v.reserve(Vec<int64_t>::max_size() + 2);
       },
       "n <= max_size\\(\\)"},
      {"Vec pop_back of empty",
       [] {
         Vec<String> v;
         v.pop_back();
       },
       "n_ != 0"},
      {"* of empty Optional", [] { sink = *Optional<int>(); }, "this->has_"},
      {"-> of empty Optional", [] { sink = Optional<String>()->size(); }, "this->has_"},
      {"value() of empty Optional", [] { sink = Optional<size_t>().value(); }, "this->has_"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(c.run(), std::string("base\\.h:[0-9]+: assertion failed: ") + c.condition)
        << c.name;
  }
}

// Checked in every build, the plug-in's too.
TEST(BaseDeathTest, AtPastTheEndStopsTheProgram) {
  EXPECT_DEATH(sink = static_cast<size_t>(Vec<int>{1, 2}.at(2)), "");
}

TEST(Base, ConversionsToAndFromTheStandardTypesAreExplicit) {
  static_assert(!std::is_convertible<String, std::string>::value);
  static_assert(!std::is_convertible<StrView, std::string>::value);
  static_assert(!std::is_convertible<StrView, std::string_view>::value);
  static_assert(!std::is_convertible<std::string, StrView>::value);
  static_assert(!std::is_convertible<std::string_view, StrView>::value);
  static_assert(!std::is_convertible<std::string, String>::value);
  static_assert(!std::is_convertible<Vec<int>, std::vector<int>>::value);
  static_assert(!std::is_convertible<Optional<int>, std::optional<int>>::value);
  static_assert(!std::is_convertible<std::optional<int>, Optional<int>>::value);
  // Between the plug-in's own types, and from literals, they stay implicit.
  static_assert(std::is_convertible<String, StrView>::value);
  static_assert(std::is_convertible<StrView, String>::value);
  static_assert(std::is_convertible<const char*, StrView>::value);
  std::string text = "text";
  EXPECT_EQ(std::string(String(text)), "text");
  EXPECT_EQ(std::string_view(StrView(text)), "text");
  EXPECT_EQ(std::vector<int>(Vec<int>{1, 2}), (std::vector<int>{1, 2}));
  EXPECT_EQ(std::optional<int>(Optional<int>(3)), std::optional<int>(3));
  EXPECT_EQ(Optional<int>(std::optional<int>(4)), Optional<int>(4));
}

}  // namespace
}  // namespace tolvane
