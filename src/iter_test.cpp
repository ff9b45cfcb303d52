/*
 * Compares the tokens that a `Cursor` hands out with dumps that carry each token's span, so that a
 * token lost, repeated or taken out of order shows up in the text. The inputs are lexed from
 * strings, nested in a loop to a great depth, or kept by a host that either copies its trees or
 * lends them in place. The same few operations, `peek`, `next` and `drain`, are checked against
 * each kind. The last two tests also count the calls that reach the host and check that its own
 * trees survive the walk.
 */
#include "src/iter.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "testing/test_util.h"

namespace tolvane {
namespace {

using test::FakeHost;
using test::Source;

// The `true` makes `dump` add `@` and the span's number to each token.
std::string shown(const TokenTree& t) { return std::string(dump(TokenStream(t), true)); }
// Spells out a null token, so that a failed `peek` shows as text and is not dereferenced.
std::string shown(const TokenTree* t) { return t == nullptr ? "<none>" : shown(*t); }

// Every token `next` yields until the cursor is exhausted, with spans.
std::string walk(Cursor& it) {
  std::string out;
  while (Optional<TokenTree> t = it.next()) out += (out.empty() ? "" : " ") + shown(*t);
  return out;
}

// Spans count the trees in the order in which they open, invisible groups included. In `«a» b` the
// group is 1, `a` is 2 and `b` is 3, so the numbers missing from an expected string are those of
// the groups that were dissolved.
TEST(Cursor, DissolvesInvisibleGroupsAtAnyDepth) {
  struct Case {
    const char* input;
    const char* tokens;
  };
  const Case cases[] = {
      {"", ""},
      {"a b c", "a@1 b@2 c@3"},
      {"«a» b", "a@2 b@3"},
      {"««a»» «» b «c «d»»", "a@3 b@5 c@7 d@9"},
      {"«» ««»» «««»»»", ""},
      {"«a «» b» c", "a@2 b@4 c@5"},
      {"«(a)»", "(a@3)@2"},
      // Groups with visible delimiters come out whole, invisible groups inside them intact.
      {"(«a») [«b»] {«c»}", "(«a@3»@2)@1 [«b@6»@5]@4 {«c@9»@8}@7"},
      {"fn f«()» «{x}»", "fn@1 f@2 ()@4 {x@7}@6"},
  };
  for (const Case& c : cases) {
    Source src;
    Cursor it(src(c.input));
    EXPECT_EQ(walk(it), c.tokens) << c.input;
    EXPECT_EQ(it.peek(), nullptr) << c.input;
    EXPECT_FALSE(it.next().has_value()) << c.input;
  }
}

TEST(Cursor, PeekShowsWhatNextReturns) {
  Source src;
  Cursor it(src("«» «a» b"));
  EXPECT_EQ(shown(it.peek()), "a@3");
  EXPECT_EQ(shown(it.peek()), "a@3");
  EXPECT_EQ(shown(*it.next()), "a@3");
  EXPECT_EQ(shown(*it.next()), "b@4");
  EXPECT_EQ(it.peek(), nullptr);
  EXPECT_EQ(it.peek(), nullptr);
  EXPECT_FALSE(it.next().has_value());
  EXPECT_FALSE(it.next().has_value());
  EXPECT_EQ(it.peek(), nullptr);
}

// Peeking may already have stepped into a group, but the token stays in its stream, so draining
// must neither lose nor repeat it. With one `next` and two peeks on the first input, `next` takes
// `a@2`, the peeks stop at `b@3`, and the drained tokens start with that `b@3`.
TEST(Cursor, DrainYieldsThePeekedTokenFirstThenTheRestFlattened) {
  struct Case {
    const char* input;
    int peeks;
    int nexts;
    const char* drained;
  };
  const Case cases[] = {
      {"«a» b «c «d»» (e «f»)", 0, 0, "a@2 b@3 c@5 d@7 (e@9 «f@11»@10)@8"},
      {"«a» b «c «d»» (e «f»)", 1, 0, "a@2 b@3 c@5 d@7 (e@9 «f@11»@10)@8"},
      {"«a» b «c «d»» (e «f»)", 2, 1, "b@3 c@5 d@7 (e@9 «f@11»@10)@8"},
      {"«a» b «c «d»» (e «f»)", 0, 2, "c@5 d@7 (e@9 «f@11»@10)@8"},
      {"«a»", 1, 1, ""},
      {"", 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.input << " after " << c.nexts << " next, " << c.peeks << " peek");
    Source src;
    Cursor it(src(c.input));
    // The calls to `next` come first, although the rows list the peeks before them.
    for (int k = 0; k < c.nexts; ++k) it.next();
    for (int k = 0; k < c.peeks; ++k) it.peek();
    EXPECT_EQ(dump(it.drain(), true), c.drained);
    EXPECT_EQ(it.peek(), nullptr);
    EXPECT_FALSE(it.next().has_value());
  }

  Source src;
  // `src` goes on counting from one call to the next: `x` is 1, the group 2, `y` 3 and `z` 4.
  // Draining appends behind what `out` already holds, and a second drain of the ended cursor adds
  // nothing.
  TokenStream out = src("x");
  Cursor it(src("«y» z"));
  it.peek();
  it.drain_into(out);
  EXPECT_EQ(dump(out, true), "x@1 y@3 z@4");
  it.drain_into(out);
  EXPECT_EQ(dump(out, true), "x@1 y@3 z@4");
}

TEST(Cursor, DeeplyNestedInvisibleGroupsUseNoNativeStack) {
  constexpr uint32_t kDepth = 100000;
  {
    Cursor it(test::nest(kDepth, Delimiter::None, TokenStream(Ident("a", Span{1}))));
    EXPECT_EQ(shown(it.peek()), "a@1");
    EXPECT_EQ(walk(it), "a@1");
  }
  {
    Cursor it(test::nest(kDepth, Delimiter::None, TokenStream()));
    EXPECT_EQ(it.peek(), nullptr);
  }
  {
    // One token before the nested group at every level: they come out outermost first.
    TokenStream s;
    // Built from the inside out while `k` falls, so the outermost token has span 1 and the
    // innermost `kDepth`. With a depth of 3 this is `t1 «t2 «t3 «»»»`.
    for (uint32_t k = kDepth; k >= 1; --k) {
      TokenStream level(Ident("t", Span{k}));
      level.push(Group(Delimiter::None, std::move(s)));
      s = std::move(level);
    }
    Cursor it(std::move(s));
    uint32_t expected = 1;
    bool in_order = true;
    while (Optional<TokenTree> t = it.next()) in_order &= t->span().id == expected++;
    EXPECT_TRUE(in_order);
    // `in_order` alone would also hold for a walk that stops early; the counter shows that all
    // `kDepth` tokens came out.
    EXPECT_EQ(expected, kDepth + 1);
  }
  {
    // One token after the nested group at every level: innermost first; drained in one go.
    TokenStream s;
    // Here `k` rises from the inside out, so the innermost token has span 1, and the cursor has to
    // leave one ended group before each token after it.
    for (uint32_t k = 1; k <= kDepth; ++k) {
      TokenStream level(Group(Delimiter::None, std::move(s)));
      level.push(Ident("t", Span{k}));
      s = std::move(level);
    }
    Cursor it(std::move(s));
    std::vector<TokenTree> trees(it.drain().trees());
    ASSERT_EQ(trees.size(), kDepth);
    EXPECT_EQ(trees.front().span(), Span{1});
    EXPECT_EQ(trees.back().span(), Span{kDepth});
  }
  {
    // A cursor abandoned deep inside releases its stack without recursion.
    Cursor it(test::nest(kDepth, Delimiter::None, Source()("a b")));
    // Reaching `a` enters every one of the groups, and `b` is left unread, so the destructor finds
    // all `kDepth` iterators still on the stack.
    it.next();
  }
}

TEST(Cursor, ResolvesHostStreamsOnlyWhenItEntersThem) {
  Source src;
  FakeHost host;
  HostRef invisible = host.add(src.lex("a b", 1));
  HostRef paren = host.add(src.lex("c", 10));
  HostRef top = host.add(src.lex("x", 20));
  TokenStream s = TokenStream::from_host(top);
  s.push(Group::from_host(Delimiter::None, Span{3}, invisible));
  s.push(Group::from_host(Delimiter::Parenthesis, Span{4}, paren));

  Cursor it(std::move(s));
  // Neither adding groups behind the host's stream nor building the cursor has asked the host for
  // any trees yet.
  EXPECT_EQ(host.resolve_calls, 0);
  std::vector<Span> spans;
  while (Optional<TokenTree> t = it.next()) spans.push_back(t->span());
  EXPECT_EQ(spans, (std::vector<Span>{Span{20}, Span{1}, Span{2}, Span{4}}));
  // The top-level stream and the invisible group were entered; the parenthesis group was not.
  EXPECT_EQ(host.resolve_calls, 2);
}

// A host that keeps its trees and lends them in place, as the C interface does; `lent` counts
// the loans, `expand` copies as any host must.
class LendingHost : public HostStreams {
 public:
  // Handles start at 1: the first stream added gets 1 and lies at index 0, hence the `handle - 1`
  // in the lookups.
  HostRef add(const TokenStream& stream) {
    streams_.push_back(stream.trees());
    return HostRef{this, uint32_t(streams_.size())};
  }
  void append_trees(uint32_t handle, Vec<TokenTree>& out) const override {
    for (const TokenTree& t : streams_.at(handle - 1)) out.push_back(t);
  }
  bool is_empty(uint32_t handle) const override { return streams_.at(handle - 1).empty(); }
  // Points into the host's own storage and copies nothing. The whole stream is lent at once:
  // `count` is its full size and `rest` is 0, which names no stream here.
  const TokenTree* borrow(uint32_t handle, size_t* count, uint32_t* rest) const override {
    *rest = 0;
    ++lent;
    *count = streams_.at(handle - 1).size();
    return streams_.at(handle - 1).data();
  }
  std::string shown_all() const {
    std::string out;
    for (const Vec<TokenTree>& trees : streams_) {
      out += std::string(dump(TokenStream::from_iter(trees.begin(), trees.end()), true) + "; ");
    }
    return out;
  }

  mutable int lent = 0;

 private:
  // Adding to the end of a deque leaves its elements where they are, so streams added earlier do
  // not move when another comes in.
  std::deque<Vec<TokenTree>> streams_;
};

TEST(Cursor, LentHostTreesAreCopiedOutNeverMovedAndWalkAsCopiedOnes) {
  struct Case {
    const char* outer;  // the host stream the cursor walks
    const char* inner;  // the contents of a host group behind it
    Delimiter delimiter;
    const char* tokens;
  };
  const Case cases[] = {
      {"a b", "c", Delimiter::None, "a@1 b@2 c@10"},
      {"a", "", Delimiter::None, "a@1"},
      {"", "c «d»", Delimiter::None, "c@10 d@12"},
      {"x \"s\" 1.5", "c", Delimiter::Parenthesis, "x@1 \"s\"@2 1.5@3 (c@10)@30"},
  };
  for (const Case& c : cases) {
    Source src;
    LendingHost lender;
    FakeHost copier;
    TokenStream outer = src.lex(c.outer, 1);
    TokenStream inner = src.lex(c.inner, 10);
    Group lent_group = Group::from_host(c.delimiter, Span{30}, lender.add(inner));
    Group copied_group = Group::from_host(c.delimiter, Span{30}, copier.add(inner));
    TokenStream lent_stream = TokenStream::from_host(lender.add(outer));
    lent_stream.push(lent_group);
    TokenStream copied_stream = TokenStream::from_host(copier.add(outer));
    copied_stream.push(copied_group);
    // Taken once both streams are stored and before any walk, so a tree moved out of the host
    // later would change the text.
    const std::string before = lender.shown_all();

    Cursor lent_it(std::move(lent_stream));
    Cursor copied_it(std::move(copied_stream));
    EXPECT_EQ(walk(lent_it), c.tokens) << c.outer;
    EXPECT_EQ(walk(copied_it), c.tokens) << c.outer;
    // Makes sure that the trees were really lent; if they all came through `append_trees`, the
    // comparison below would prove nothing.
    EXPECT_GE(lender.lent, 1) << c.outer;
    // Taking a lent tree copies it: the host's own trees are whole afterwards.
    EXPECT_EQ(lender.shown_all(), before) << c.outer;

    // A cursor made from a group walks what one over its stream walks, lent or copied.
    Cursor from_group(lent_group);
    // A cursor made from a group starts inside it, whatever its delimiter. In the row with
    // parentheses both of these give `c@10`, while the walk over the stream that holds the group
    // gave `(c@10)@30`.
    Cursor from_stream(lent_group.stream());
    EXPECT_EQ(walk(from_group), walk(from_stream)) << c.outer;
    Group own(c.delimiter, src.lex(c.inner, 40));
    Cursor from_own(own);
    Cursor from_own_stream(own.stream());
    EXPECT_EQ(walk(from_own), walk(from_own_stream)) << c.outer;
    EXPECT_EQ(lender.shown_all(), before) << c.outer;
  }
}

}  // namespace
}  // namespace tolvane
