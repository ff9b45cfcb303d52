/*
 * Runs the macro core through its C interface against a fake host, and checks what comes back and
 * which token streams the core asked for on the way. Small builders encode the host's answers as
 * bytes, the fake host hands them out by handle during `tolvane_expand`, and `render` turns the
 * output bytes into a readable string to compare with the expected one. The tables of cases cover
 * reading no more than needed, sparse and very large handles, malformed answers, deep nesting and
 * calls outside the contract. A replaced `operator new` shares a per-thread budget with the tests
 * that bound memory; it has to be set just before the measured call and lifted before the checks.
 */
#include "capi/abi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/base_ostream.h"
#include "src/lib.h"
#include "src/statement.h"

// What this thread may still allocate, while a test sets it: past it, operator new throws, which
// the core turns into a failed call. Lets a test state that a call's memory follows its input.
thread_local size_t allocation_budget = SIZE_MAX;

// Replaces the allocator of the whole test program. The budget counts bytes requested and freeing
// gives nothing back, so it bounds the sum of a call's allocations, not its peak: with 1 MiB set,
// a second request of 600 KiB throws even if the first one was already freed. SIZE_MAX means no
// limit and is never counted down.
void* operator new(size_t n) {
  if (allocation_budget != SIZE_MAX) {
    if (n > allocation_budget) throw std::bad_alloc();
    allocation_budget -= n;
  }
  // `malloc(0)` may return null, which here would look like running out of memory, while `operator
  // new` must return a real pointer even for size 0; hence the one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Not inlined, so that the compiler pairs what it frees with this operator new, not with `free`.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
// `get32` reads the same order back.
void put32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
// The length counts bytes, not characters, and no terminator follows: "pub" becomes 3 0 0 0 and
// then its three letters.
void put_text(Bytes& b, const std::string& s) {
  put32(b, static_cast<uint32_t>(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

// Builders for host answers, in the record format of capi/abi.h.
Bytes ident(uint32_t handle, uint32_t span, const std::string& text) {
  // With braces this is a vector holding one element, the kind byte; parentheses would make a
  // vector of that many zeros. After it come the handle at offset 1, the span at 5, the text's
  // length at 9 and the text at 13. A test below patches offset 9, so it depends on this layout.
  Bytes b{TOLVANE_RECORD_IDENT};
  put32(b, handle);
  put32(b, span);
  put_text(b, text);
  return b;
}
// Same layout as an identifier, only the kind byte differs. The text is the literal's spelling, so
// a version is passed as "1.34" and not as a number.
Bytes literal(uint32_t handle, uint32_t span, const std::string& text) {
  Bytes b{TOLVANE_RECORD_LITERAL};
  put32(b, handle);
  put32(b, span);
  put_text(b, text);
  return b;
}
// The character takes four bytes although the tests use ASCII, and the record always has 14 bytes.
// Spacing 1 joins the punct to the next one, as for the first `:` of `::`; 2 is out of range and a
// test relies on its being rejected.
Bytes punct(uint32_t handle, uint32_t span, uint32_t ch, uint8_t spacing = 0) {
  Bytes b{TOLVANE_RECORD_PUNCT};
  put32(b, handle);
  put32(b, span);
  put32(b, ch);
  b.push_back(spacing);
  return b;
}
// A group by reference: its trees are not in the record, and the core has to ask for the handle
// unless the same answer also carries its contents. Delimiters 0 to 3 index the tables in
// `render`: 0 is parentheses, 1 braces, 2 brackets.
Bytes group(uint32_t handle, uint32_t span, uint8_t delimiter) {
  Bytes b{TOLVANE_RECORD_GROUP};
  put32(b, handle);
  put32(b, span);
  b.push_back(delimiter);
  return b;
}
// Starts a group whose trees follow in place up to the matching `close()`. It has no handle, so
// the core can neither ask for it nor return it by reference.
Bytes open(uint32_t span, uint8_t delimiter) {
  Bytes b{TOLVANE_RECORD_OPEN};
  put32(b, span);
  b.push_back(delimiter);
  return b;
}
Bytes close() { return Bytes{TOLVANE_RECORD_CLOSE}; }
// Hands over a group's trees ahead of any request. The records after it belong to that group until
// the next CONTENTS record or the end of the answer, so it comes after the trees of the stream
// that holds the group.
Bytes contents(uint32_t handle) {
  Bytes b{TOLVANE_RECORD_CONTENTS};
  put32(b, handle);
  return b;
}
// Stands for the trees of a stream that the host keeps back, under a new handle. The core can ask
// for that handle or return it unread as a stream.
Bytes more(uint32_t handle) {
  Bytes b{TOLVANE_RECORD_MORE};
  put32(b, handle);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A host whose streams are fixed answers; it records which handles the core asked for.
struct FakeHost {
  // Keyed by handle; a handle that is not in the map is refused. An empty value is a valid answer,
  // a stream without trees, which is not the same as a missing one.
  std::map<uint32_t, Bytes> answers;
  std::vector<uint32_t> asked;
  // Makes the host refuse even the handles it has an answer for.
  bool refuse = false;

  // Static so that it fits the C function pointer; the object travels through `ctx`. A return
  // value other than 0 tells the core that there is no answer.
  static int32_t resolve(void* ctx, uint32_t handle, tolvane_bytes* answer) {
    auto* self = static_cast<FakeHost*>(ctx);
    // Recorded before the lookup, so refused requests show up in `asked` too.
    self->asked.push_back(handle);
    auto it = self->answers.find(handle);
    // The answer below is a view into the map's own bytes, not a copy, so `answers` must stay
    // unchanged and alive while the core is using it.
    if (self->refuse || it == self->answers.end()) return 1;
    *answer = tolvane_bytes{it->second.data(), it->second.size()};
    return 0;
  }
};

// Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would not fit, and the tests use handles up to 0xFFFFFFFF. Four bytes must be readable at `p`.
uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Renders an output: tokens the core made as their text (`@span` when not the call site), host
// tokens as `$handle@span`, host groups as `<group handle>`, spliced streams as `<stream
// handle>`, the lint-allowing prefix as `<allow>`, the rest of a stream as `<rest handle from
// index>`. Fails the test on a malformed output.
std::string render(const tolvane_output& out) {
  static const char* const kOpen[] = {"(", "{", "[", "«"};
  static const char* const kClose[] = {")", "}", "]", "»"};
  std::string s;
  // A CLOSE record does not say which delimiter it closes, so the open ones are kept on a stack.
  std::vector<uint8_t> delimiters;
  const uint8_t* p = out.data;
  const uint8_t* end = out.data + out.len;
  auto word = [&](const std::string& w) {
    if (!s.empty()) s += ' ';
    s += w;
  };
  auto span = [](uint32_t id) { return id == 0 ? std::string() : "@" + std::to_string(id); };
  while (p < end) {
    uint8_t kind = *p++;
    switch (kind) {
      case TOLVANE_RECORD_IDENT:
      case TOLVANE_RECORD_LITERAL: {
        // Handle, span and length take 12 bytes after the kind, then come `n` bytes of text
        // without a terminator. For a `const` the cursor moves on by 12 + 5 = 17.
        uint32_t h = get32(p), sp = get32(p + 4), n = get32(p + 8);
        std::string text(reinterpret_cast<const char*>(p + 12), n);
        p += 12 + n;
        // A token with a handle prints without its text, so an expected string tells a host token
        // returned as itself (`$6@4`) from one the core spelled out (`const@3`).
        word(h ? "$" + std::to_string(h) + span(sp) : text + span(sp));
        break;
      }
      case TOLVANE_RECORD_PUNCT: {
        uint32_t h = get32(p), sp = get32(p + 4), ch = get32(p + 8);
        uint8_t joint = p[12];
        p += 13;
        // The `~` makes joint spacing visible: `::` prints as `:~ :`, while two separate colons
        // print as `: :`.
        word(h ? "$" + std::to_string(h) + span(sp)
               : std::string(1, static_cast<char>(ch)) + (joint ? "~" : "") + span(sp));
        break;
      }
      case TOLVANE_RECORD_GROUP:
        word("<group " + std::to_string(get32(p)) + ">" + span(get32(p + 4)));
        // Handle, span and one delimiter byte; the delimiter is stepped over and not shown.
        p += 9;
        break;
      case TOLVANE_RECORD_OPEN:
        delimiters.push_back(p[4]);
        // The mask keeps the index inside the table of four, whatever byte the record holds.
        word(kOpen[p[4] & 3] + span(get32(p)));
        p += 5;
        break;
      case TOLVANE_RECORD_CLOSE:
        // Has to stop here, since `back()` and `pop_back()` on an empty vector are undefined.
        if (delimiters.empty()) {
          ADD_FAILURE() << "unbalanced CLOSE";
          return s;
        }
        word(kClose[delimiters.back() & 3]);
        delimiters.pop_back();
        break;
      case TOLVANE_RECORD_STREAM:
        word("<stream " + std::to_string(get32(p)) + ">");
        p += 4;
        break;
      case TOLVANE_RECORD_ALLOW:
        word("<allow>");
        break;
      case TOLVANE_RECORD_REST:
        word("<rest " + std::to_string(get32(p)) + " from " + std::to_string(get32(p + 4)) + ">");
        p += 8;
        break;
      case TOLVANE_RECORD_CONTENTS:
      case TOLVANE_RECORD_MORE:
        ADD_FAILURE() << "an answer-only record in an output";
        return s;
      // The length of an unknown record is unknown too, so there is no way to step over it and go
      // on.
      default:
        ADD_FAILURE() << "unknown record " << int(kind);
        return s;
    }
  }
  // The cursor must land exactly on the end; a last record whose length claims too much would
  // leave it beyond.
  EXPECT_EQ(p, end) << "a record runs past the end";
  EXPECT_TRUE(delimiters.empty()) << "unclosed group";
  return s;
}

// What one call gave. `output` stays empty when the status is not 0, and `asked` keeps the handles
// in the order of the requests, repeats included.
struct Expansion {
  int32_t status;
  std::string output;
  std::vector<uint32_t> asked;
};

// The host comes by value, so a run starts from its own copy and the caller's `asked` is not
// touched; the requests are read from the returned `Expansion` instead. The output is rendered
// into a string before it is freed, because `out` points at memory that the free gives back. The
// free also runs after a failed call.
Expansion run(uint32_t macro, uint32_t args, uint32_t item, FakeHost host) {
  tolvane_host h{&host, FakeHost::resolve};
  tolvane_output out{nullptr, 0};
  int32_t status = tolvane_expand(macro, args, item, &h, &out);
  Expansion e{status, status == 0 ? render(out) : std::string(), host.asked};
  tolvane_output_free(&out);
  return e;
}

// Positions in the registration table, which is what `tolvane_expand` takes as its macro.
// Reordering the table means changing these as well.
constexpr uint32_t kSince = 3, kAttr = 8, kCfg = 9;
const char* const kAllow = "<allow>";

// The macros read only what they must; what they pass through goes back by handle.
TEST(Abi, ReadsOnlyWhatItMustAndReturnsHostTokensByHandle) {
  // In each case stream 1 is the macro's arguments and stream 2 its item. The results hold for a
  // stable compiler from 1.34 up to but not including 1.99: `stable` and "1.34" must be true,
  // `beta` and "1.99" false.
  struct Case {
    const char* name;
    uint32_t macro;
    std::map<uint32_t, Bytes> answers;
    // In the notation of `render`. For `attr(stable, const)` on `pub fn f() {}`, `$6@4` is the
    // host's `pub`, `const@3` is a new token at the span of the argument's `const`, and `<rest 2
    // from 1>` is stream 2 from its second tree on, as indices start at 0.
    std::string output;
    // Compared as a whole sequence, so a request too many, a repeated one or a different order
    // fails the case. A handle given by `more` that is missing here was never read.
    std::vector<uint32_t> asked;
  };
  const Case cases[] = {
      {"a true selector attribute reads the item's first tree and splices the item back whole",
       kSince,
       {{1, literal(3, 1, "1.34")}, {2, cat({ident(4, 2, "pub"), more(5)})}},
       std::string(kAllow) + " <stream 2>",
       {1, 2}},
      {"a false selector attribute drops the item",
       kSince,
       {{1, literal(3, 1, "1.99")}, {2, cat({ident(4, 2, "fn"), more(5)})}},
       "",
       {1, 2}},
      {"a selector attribute on a `let` puts the note in front",
       kSince,
       {{1, literal(3, 1, "1.34")}, {2, cat({ident(4, 2, "let"), more(5)})}},
       std::string("compile_error ! { \"") + tolvane::statement::kNeedsGated + "\" } " + kAllow +
           " <stream 2>",
       {1, 2}},
      {"a false attr returns the item",
       kAttr,
       {{1, cat({ident(3, 1, "before"), group(4, 2, 0), punct(5, 3, ','), ident(6, 4, "inline")})},
        {4, literal(7, 5, "1.30")},
        {2, cat({ident(8, 6, "struct"), more(9)})}},
       "<stream 2>",
       {1, 4, 2}},
      {"a false attr const reads the item's top level up to `fn`, then returns it whole",
       kAttr,
       {{1, cat({ident(3, 1, "before"), group(4, 2, 0), punct(5, 3, ','), ident(6, 4, "const")})},
        {4, literal(7, 5, "1.30")},
        {2, cat({ident(8, 6, "pub"), ident(9, 7, "fn"), ident(10, 8, "f"), group(11, 9, 0),
                 group(12, 10, 1)})}},
       "<stream 2>",
       {1, 4, 2}},
      {"attr const reads the item's top level only; the body stays a host group",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2, cat({ident(6, 4, "pub"), ident(7, 5, "fn"), ident(8, 6, "f"), group(9, 7, 0),
                 group(10, 8, 1)})}},
       std::string(kAllow) + " $6@4 const@3 <rest 2 from 1>",
       {1, 2}},
      {"a host whose spans are its handles gets its own `const` back, as that token",
       kAttr,
       {{1, cat({ident(3, 3, "stable"), punct(4, 4, ','), ident(5, 5, "const")})},
        {2, cat({ident(6, 6, "pub"), ident(7, 7, "fn"), ident(8, 8, "f"), group(9, 9, 0),
                 group(10, 10, 1)})}},
       std::string(kAllow) + " $6@6 $5@5 <rest 2 from 1>",
       {1, 2}},
      {"a new identifier at such a host identifier's span but with another text stays new",
       kCfg,
       {{1, cat({ident(3, 3, "stable"), ident(4, 4, "beta")})}},
       "compile_error@4 !@4 {@4 \"unexpected token\"@4 }",
       {1}},
      {"attr const writes a tree the host gave without a handle, and the rest after it",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2, cat({ident(6, 4, "pub"), ident(0, 5, "fn"), ident(8, 6, "f"), group(9, 7, 0),
                 group(10, 8, 1)})}},
       std::string(kAllow) + " $6@4 const@3 fn@5 <rest 2 from 2>",
       {1, 2}},
      {"attr const on `fn` alone: one tree left is written as it is",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2, cat({ident(6, 4, "fn"), ident(7, 5, "f")})}},
       std::string(kAllow) + " const@3 <rest 2 from 0>",
       {1, 2}},
      {"attr const on an item that spells the prefix at its own spans keeps those tokens",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2,
         cat({punct(0, 0, '#'), open(4, 2), ident(0, 0, "allow"), open(0, 0), ident(0, 0, "clippy"),
              punct(0, 0, ':', 1), punct(0, 0, ':'), ident(0, 0, "incompatible_msrv"), close(),
              close(), ident(6, 5, "fn"), ident(7, 6, "f")})}},
       std::string(kAllow) +
           " # [@4 allow ( clippy :~ : incompatible_msrv ) ] const@3 <rest 2 from 2>",
       {1, 2}},
      {"attr with attributes passes them on as host tokens",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "inline")})},
        {2, cat({ident(6, 4, "fn"), more(7)})}},
       std::string(kAllow) + " # [ cfg_attr ( all ( ) , $5@3 ) ] <stream 2>",
       {1, 2}},
      {"attr passes on what the compiler hands over as identifiers: `$crate`, raw, non-ASCII",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "$crate"),
                 punct(6, 4, ':', 1), punct(7, 5, ':'), ident(8, 6, "r#match"), punct(9, 7, ','),
                 ident(10, 8,
                       "gr\xC3\xB6\xC3\x9F"
                       "e")})},
        {2, cat({ident(11, 9, "fn"), more(12)})}},
       std::string(kAllow) + " # [ cfg_attr ( all ( ) , <rest 1 from 2> ) ] <stream 2>",
       {1, 2}},
      {"attr const on an item that names `$crate` passes it back by handle",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2, cat({ident(6, 4, "fn"), ident(7, 5, "f"), group(8, 6, 0), punct(9, 7, '-', 1),
                 punct(10, 8, '>'), ident(11, 9, "$crate"), punct(12, 10, ':', 1),
                 punct(13, 11, ':'), ident(14, 12, "Foo"), group(15, 13, 1)})}},
       std::string(kAllow) + " const@3 <rest 2 from 0>",
       {1, 2}},
      {"groups' contents handed over with the first answer are never asked for",
       kCfg,
       {{1, cat({ident(3, 1, "all"), group(4, 2, 0), contents(4), ident(5, 3, "stable"),
                 punct(6, 4, ','), ident(7, 5, "not"), group(8, 6, 0), contents(8),
                 ident(9, 7, "beta")})}},
       "true",
       {1}},
      {"contents handed over for some groups only: the others are asked for",
       kCfg,
       {{1, cat({ident(3, 1, "any"), group(4, 2, 0), contents(4), ident(5, 3, "beta"),
                 punct(6, 4, ','), ident(7, 5, "not"), group(8, 6, 0)})},
        {8, ident(9, 7, "stable")}},
       "false",
       {1, 8}},
      {"an error inside contents handed over points at the host's span",
       kCfg,
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), contents(4), ident(5, 3, "stable"),
                 ident(6, 4, "beta")})}},
       "compile_error@4 !@4 {@4 \"unexpected token\"@4 }",
       {1}},
      {"attr const: the item's rest still goes back in one piece beside contents handed over",
       kAttr,
       {{1, cat({ident(3, 1, "since"), group(4, 2, 0), punct(5, 3, ','), ident(6, 4, "const"),
                 contents(4), literal(7, 5, "1.34")})},
        {2, cat({ident(8, 6, "pub"), ident(9, 7, "fn"), ident(10, 8, "f"), group(11, 9, 0)})}},
       std::string(kAllow) + " $8@6 const@4 <rest 2 from 1>",
       {1, 2}},
      {"attr const: the item's trees after `fn`, which the host kept, go back unread",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2, cat({ident(6, 4, "pub"), ident(7, 5, "fn"), more(8)})}},
       std::string(kAllow) + " $6@4 const@3 $7@5 <stream 8>",
       {1, 2}},
      {"attr const: trees the host kept are asked for when `fn` is among them",
       kAttr,
       {{1, cat({ident(3, 1, "stable"), punct(4, 2, ','), ident(5, 3, "const")})},
        {2, cat({ident(6, 4, "pub"), more(7)})},
        {7, cat({ident(8, 5, "fn"), ident(9, 6, "f"), group(10, 7, 1)})}},
       std::string(kAllow) + " $6@4 const@3 <rest 7 from 0>",
       {1, 2, 7}},
      {"a selector read in parts",
       kCfg,
       {{1, cat({ident(3, 1, "not"), more(4)})}, {4, group(5, 2, 0)}, {5, ident(6, 3, "beta")}},
       "true",
       {1, 4, 5}},
      {"trees kept beside contents handed over, read when needed",
       kCfg,
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), more(5), contents(4), ident(6, 3, "beta")})},
        {5, punct(7, 4, ',')}},
       "compile_error@4 !@4 {@4 \"unexpected token\"@4 }",
       {1, 5}},
      {"cfg reads its input and makes a new identifier",
       kCfg,
       {{1, ident(3, 1, "stable")}},
       "true",
       {1}},
      {"an error points at the host's span",
       kCfg,
       {{1, cat({ident(3, 1, "stable"), ident(4, 2, "beta")})}},
       "compile_error@2 !@2 {@2 \"unexpected token\"@2 }",
       {1}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.answers = c.answers;
    // `cfg` takes no item and gets handle 0, the empty stream; with 2 it would give the internal
    // error, as a later test shows.
    Expansion e = run(c.macro, 1, c.macro == kCfg ? 0 : 2, host);
    EXPECT_EQ(e.status, 0) << c.name;
    EXPECT_EQ(e.output, c.output) << c.name;
    EXPECT_EQ(e.asked, c.asked) << c.name;
  }
}

// Handles are names, not sizes: a host that numbers its objects sparsely, up to the largest
// handle there is, costs what its answers hold. Each call may allocate 1 MiB in all.
TEST(Abi, LargeHandlesCostWhatTheAnswersHold) {
  // The two streams get their handles per case, because the order between arguments and item is
  // part of what is tested.
  struct Case {
    const char* name;
    uint32_t macro, args, item;
    std::map<uint32_t, Bytes> answers;
    std::string output;
    std::vector<uint32_t> asked;
  };
  // New handles must be larger than those before them in an answer. So when the item itself is
  // 0xFFFFFFFF, none is left for its trees: they come with handle 0 and inline groups, and go back
  // as text, not as a `<rest>`. In the first case 0xFFFFFFFF is an empty group, and `all()` of
  // nothing is true, which makes the selectors around it true.
  const Case cases[] = {
      {"a group handle far above the ones before it, holding the largest handle",
       kCfg,
       1,
       0,
       {{1, cat({ident(2, 1, "all"), group(0xFFFFFFF0, 2, 0)})},
        {0xFFFFFFF0, cat({ident(0xFFFFFFF1, 3, "all"), group(0xFFFFFFFF, 4, 0)})},
        {0xFFFFFFFF, {}}},
       "true",
       {1, 0xFFFFFFF0, 0xFFFFFFFF}},
      {"the largest handle as the item: its trees come without handles",
       kAttr,
       1,
       0xFFFFFFFF,
       {{1, cat({ident(0, 1, "all"), open(2, 0), close(), punct(0, 3, ','), ident(0, 4, "const")})},
        {0xFFFFFFFF, cat({ident(0, 5, "fn"), ident(0, 6, "f"), open(7, 0), close()})}},
       std::string(kAllow) + " const@4 fn@5 f@6 (@7 )",
       {1, 0xFFFFFFFF}},
      {"arguments far above the item; the item's trees above both",
       kAttr,
       0xFFFFFFF0,
       2,
       {{0xFFFFFFF0, cat({ident(0xFFFFFFF1, 1, "all"), group(0xFFFFFFF2, 2, 0),
                          punct(0xFFFFFFF3, 3, ','), ident(0xFFFFFFF4, 4, "const")})},
        {0xFFFFFFF2, {}},
        {2, cat({ident(0xFFFFFFF6, 5, "fn"), ident(0xFFFFFFF7, 6, "f"), group(0xFFFFFFFE, 7, 0),
                 group(0xFFFFFFFF, 8, 1)})}},
       std::string(kAllow) + " const@4 <rest 2 from 0>",
       {0xFFFFFFF0, 0xFFFFFFF2, 2}},
  };
  for (const Case& c : cases) {
    FakeHost host;
    host.answers = c.answers;
    tolvane_host h{&host, FakeHost::resolve};
    tolvane_output out{nullptr, 0};
    // `resolve` appends to this list during the measured call; reserving first keeps that out of
    // the budget.
    host.asked.reserve(16);
    // Set only around the call and not through `run`, which would count copying the host and
    // rendering. It is lifted before the checks, since they allocate as well. A table indexed by
    // handle would need 4 GiB at one byte per entry and could not fit.
    allocation_budget = size_t(1) << 20;
    int32_t status = tolvane_expand(c.macro, c.args, c.item, &h, &out);
    allocation_budget = SIZE_MAX;
    EXPECT_EQ(status, 0) << c.name;
    EXPECT_EQ(status == 0 ? render(out) : std::string(), c.output) << c.name;
    EXPECT_EQ(host.asked, c.asked) << c.name;
    tolvane_output_free(&out);
  }
}

// Many streams with handles spread over the whole range are each resolved once and found again.
TEST(Abi, ManySparseHandlesAreEachResolvedOnce) {
  // The product must stay within 32 bits: the last group gets 3 + 300 * 14000000 + 1 = 4200000004,
  // just below the limit of 4294967295.
  constexpr uint32_t kGroups = 300, kStride = 14000000;
  FakeHost host;
  Bytes inner;
  std::vector<uint32_t> asked = {1, 3};
  for (uint32_t k = 1; k <= kGroups; ++k) {
    // Three handles in a row for `all`, its group and the comma, so they rise through the stream:
    // 14000003, 14000004 and 14000005 for k = 1.
    uint32_t h = 3 + k * kStride;
    Bytes part = cat({ident(h, 1, "all"), group(h + 1, 2, 0)});
    if (k < kGroups) part = cat({part, punct(h + 2, 3, ',')});
    inner.insert(inner.end(), part.begin(), part.end());
    // An empty answer makes this `all()` true, so the outer `all` cannot stop early and has to ask
    // for each group in turn.
    host.answers[h + 1] = {};
    asked.push_back(h + 1);
  }
  host.answers[1] = cat({ident(2, 1, "all"), group(3, 2, 0)});
  host.answers[3] = inner;
  // Covers all of `run` here, including its copy of the host.
  allocation_budget = size_t(1) << 20;
  Expansion e = run(kCfg, 1, 0, host);
  allocation_budget = SIZE_MAX;
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.output, "true");
  EXPECT_EQ(e.asked, asked);
}

// Anything wrong with the host's answers becomes the internal error at the call site, never a
// crash and never a partial expansion.
TEST(Abi, MalformedAnswersGiveTheInternalError) {
  // The length still says 4 while only two bytes of text are left.
  Bytes truncated = literal(3, 1, "1.34");
  truncated.resize(truncated.size() - 2);
  Bytes long_text = literal(3, 1, "1.34");
  // Offset 9 is the low byte of the text's length, after the kind, handle and span. The length
  // turns from 4 into 255 with four bytes of text present.
  long_text[9] = 0xFF;
  struct Case {
    const char* name;
    std::map<uint32_t, Bytes> answers;
    bool refuse;
  };
  // Apart from the refusing host, whose answer is good, a case breaks a rule of the format. For
  // CONTENTS the cases add up to this: it names a group from the same answer, not one inside an
  // inline group, at most once and in the order of the groups. MORE needs a tree before it and a
  // new handle, stands outside inline groups and ends its stream.
  const Case cases[] = {
      {"the host refuses", {{1, ident(3, 1, "stable")}}, true},
      {"no answer for the handle", {}, false},
      {"a truncated record", {{1, truncated}}, false},
      {"a text longer than the buffer", {{1, long_text}}, false},
      {"an unknown record kind", {{1, Bytes{0x42}}}, false},
      {"a STREAM record in an answer", {{1, Bytes{TOLVANE_RECORD_STREAM, 3, 0, 0, 0}}}, false},
      {"text that is not UTF-8", {{1, ident(3, 1, "st\xC3")}}, false},
      {"an empty identifier", {{1, ident(3, 1, "")}}, false},
      {"an identifier starting with a digit", {{1, ident(3, 1, "1abc")}}, false},
      {"a raw prefix with nothing after it", {{1, ident(3, 1, "r#")}}, false},
      {"a raw identifier starting with a digit", {{1, ident(3, 1, "r#1")}}, false},
      {"punctuation inside an identifier", {{1, ident(3, 1, "ab-c")}}, false},
      {"non-ASCII text that is not UTF-8 after ASCII letters",
       {{1, ident(3, 1, "ab\xC3\x28")}},
       false},
      {"`$crate` without a handle, which no host can make", {{1, ident(0, 1, "$crate")}}, false},
      {"a `$` word that is not `$crate`", {{1, ident(3, 1, "$crab")}}, false},
      {"`$crate` with more after it", {{1, ident(3, 1, "$crates")}}, false},
      {"a raw `$crate`", {{1, ident(3, 1, "r#$crate")}}, false},
      {"a lone `$` as an identifier", {{1, ident(3, 1, "$")}}, false},
      {"a punct no host can make", {{1, punct(3, 1, 'a')}}, false},
      {"a punct spacing out of range", {{1, punct(3, 1, '#', 2)}}, false},
      {"a delimiter out of range", {{1, group(3, 1, 4)}}, false},
      {"a group without a handle", {{1, group(0, 1, 0)}}, false},
      {"a handle already known (the stream's own)", {{1, ident(1, 1, "stable")}}, false},
      {"handles not increasing", {{1, cat({ident(4, 1, "any"), group(3, 2, 0)})}}, false},
      {"a group that refers back to the stream it is in",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0)})}, {4, group(4, 3, 0)}},
       false},
      {"an unclosed inline group", {{1, cat({ident(3, 1, "not"), open(2, 0)})}}, false},
      {"a stray CLOSE", {{1, cat({ident(3, 1, "stable"), close()})}}, false},
      {"contents of a handle that is no group",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), contents(3), ident(5, 3, "stable")})}},
       false},
      {"contents of a group of an inline group",
       {{1, cat({ident(3, 1, "not"), open(2, 0), ident(4, 3, "not"), group(5, 4, 0), close(),
                 contents(5), ident(6, 5, "stable")})}},
       false},
      {"contents of the same group twice",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), contents(4), ident(5, 3, "stable"),
                 contents(4), ident(6, 4, "stable")})}},
       false},
      {"contents of two groups out of order",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), group(5, 3, 0), contents(5),
                 ident(6, 4, "stable"), contents(4), ident(7, 5, "beta")})}},
       false},
      {"contents of a group an earlier answer handed over",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0)})},
        {4, cat({ident(5, 3, "not"), group(6, 4, 0), contents(4), ident(7, 5, "stable")})}},
       false},
      {"contents inside an inline group",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), open(5, 0), contents(4), close()})}},
       false},
      {"contents of handle 0", {{1, cat({ident(3, 1, "stable"), contents(0)})}}, false},
      {"contents whose handles are not new",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), contents(4), ident(3, 3, "stable")})}},
       false},
      {"the rest of a stream kept before any tree", {{1, more(3)}}, false},
      {"the rest of a stream kept under a handle that is not new",
       {{1, cat({ident(3, 1, "not"), more(3)})}},
       false},
      {"the rest of a stream kept inside an inline group",
       {{1, cat({ident(3, 1, "not"), open(2, 0), ident(4, 3, "stable"), more(5), close()})}},
       false},
      {"a tree after the rest of a stream was kept",
       {{1, cat({ident(3, 1, "stable"), more(4), ident(5, 2, "beta")})}},
       false},
      {"a truncated record of the rest of a stream",
       {{1, cat({ident(3, 1, "stable"), Bytes{TOLVANE_RECORD_MORE, 4}})}},
       false},
      {"a truncated contents record",
       {{1, cat({ident(3, 1, "not"), group(4, 2, 0), Bytes{TOLVANE_RECORD_CONTENTS, 4}})}},
       false},
  };
  // Only the start is compared, so the detail after it may differ by case. That no word here has
  // an `@span` is part of the check: the tokens sit at the call site, not at a host span.
  const std::string internal = "compile_error ! { \"tolvane: internal error: ";
  for (const Case& c : cases) {
    FakeHost host;
    host.answers = c.answers;
    host.refuse = c.refuse;
    Expansion e = run(kCfg, 1, 0, host);
    // The error is itself a complete expansion, so the call succeeds. Other status values are for
    // calls such as those in `CallsOutsideTheContract`.
    EXPECT_EQ(e.status, 0) << c.name;
    EXPECT_EQ(e.output.substr(0, internal.size()), internal) << c.name << ": " << e.output;
  }
}

// Inline groups in an answer nest on the heap: a very deep selector is an ordinary error.
TEST(Abi, DeepInlineNestingIsAnOrdinaryError) {
  Bytes deep;
  // A level takes 16 bytes for `not` and 6 for the OPEN record, so the answer is about 460 kB.
  // Everything is inline with handle 0, and the whole depth arrives in one answer without further
  // requests.
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) {
    Bytes n = cat({ident(0, 0, "not"), open(0, 0)});
    deep.insert(deep.end(), n.begin(), n.end());
  }
  Bytes leaf = ident(0, 0, "stable");
  deep.insert(deep.end(), leaf.begin(), leaf.end());
  // One CLOSE per OPEN; with fewer, the answer would be malformed and give the internal error
  // instead of the one about depth.
  for (int i = 0; i < depth; ++i) deep.push_back(TOLVANE_RECORD_CLOSE);
  FakeHost host;
  host.answers[1] = deep;
  Expansion e = run(kCfg, 1, 0, host);
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.output.find("selector nested too deeply"), std::string::npos) << e.output;
}

TEST(Abi, CallsOutsideTheContract) {
  tolvane_output out{nullptr, 0};
  // The count is one past the last valid index. A failed call must leave the output empty, so
  // there is nothing to free.
  EXPECT_NE(tolvane_expand(tolvane::kMacroCount, 0, 0, nullptr, &out), 0);
  EXPECT_EQ(out.data, nullptr);
  // Without an output there is nowhere to put even an error, so the call has to report it by its
  // status.
  EXPECT_NE(tolvane_expand(0, 0, 0, nullptr, nullptr), 0);
  tolvane_output_free(nullptr);

  // Empty streams need no host: `#[stable]` on nothing keeps nothing behind the prefix.
  ASSERT_EQ(tolvane_expand(0, 0, 0, nullptr, &out), 0);
  EXPECT_EQ(render(out), kAllow);
  tolvane_output_free(&out);
  EXPECT_EQ(out.data, nullptr);

  // `cfg` takes no item.
  FakeHost host;
  // The same arguments give `true` when the item is 0, so the item handle 2 makes the difference.
  host.answers[1] = ident(3, 1, "stable");
  Expansion e = run(kCfg, 1, 2, host);
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.output.find("internal error"), std::string::npos) << e.output;
}

// A macro that the registration table says reads its item up to the first top-level `fn` never
// asks for the trees after it, whatever its arguments make of the item: the host may keep them.
TEST(Abi, NoMacroReadsItsItemPastWhereTheTableSays) {
  // Arguments that read, one true and one false selector each; `attr` both ways, with `const`
  // and with an attribute.
  const Bytes kTrue = cat({ident(3, 1, "since"), group(4, 2, 0)});
  // `since(...)` and `before(...)` leave their version in group 4, answered by `kOne`. Version 1.0
  // makes the first true and the second false on any later compiler.
  const Bytes kFalse = cat({ident(3, 1, "before"), group(4, 2, 0)});
  // Handle 8 lies above 3 to 7, which the argument streams use, so it is new when group 4 is read.
  const Bytes kOne = literal(8, 3, "1.0");
  struct Args {
    const char* macro;
    std::map<uint32_t, Bytes> answers;
  };
  // Matched to the table by name, so its order does not matter here, and a macro may have several
  // entries. An empty map means the macro is called without arguments, with handle 0.
  const Args args[] = {
      {"stable", {}},
      {"beta", {}},
      {"nightly", {}},
      {"since", {{1, literal(3, 1, "1.0")}}},
      {"before", {{1, literal(3, 1, "1.0")}}},
      {"not", {{1, ident(3, 1, "stable")}}},
      {"any", {{1, ident(3, 1, "stable")}}},
      {"all", {{1, ident(3, 1, "stable")}}},
      {"attr", {{1, cat({kTrue, punct(6, 4, ','), ident(7, 5, "const")})}, {4, kOne}}},
      {"attr", {{1, cat({kFalse, punct(6, 4, ','), ident(7, 5, "const")})}, {4, kOne}}},
      {"attr", {{1, cat({kTrue, punct(6, 4, ','), ident(7, 5, "inline")})}, {4, kOne}}},
      {"attr", {{1, cat({kFalse, punct(6, 4, ','), ident(7, 5, "inline")})}, {4, kOne}}},
  };
  // Items up to their first `fn`, the rest under handle 30.
  const Bytes items[] = {
      cat({ident(20, 10, "fn"), more(30)}),
      cat({ident(20, 10, "pub"), ident(21, 11, "unsafe"), ident(22, 12, "fn"), more(30)}),
      cat({punct(20, 10, '#'), group(21, 11, 2), ident(22, 12, "async"), ident(23, 13, "fn"),
           more(30)}),
  };
  for (uint32_t m = 0; m < tolvane::kMacroCount; ++m) {
    const char* name = tolvane::kMacros[m].name;
    if (tolvane_macro_item_reads(m) != TOLVANE_ITEM_READS_UP_TO_FIRST_FN) continue;
    // Together with the check after the loop, this makes a macro newly marked as reading up to
    // `fn` fail the test until it has arguments above.
    bool tried = false;
    for (const Args& a : args) {
      if (std::strcmp(a.macro, name) != 0) continue;
      tried = true;
      for (const Bytes& item : items) {
        FakeHost host;
        host.answers = a.answers;
        host.answers[2] = item;
        // Answers the attribute's group in the third item, should a macro look into it. In the
        // other items 21 is no group or is absent, and the entry is not used. Its identifier is
        // 31, above the kept handle 30, so that it counts as new.
        host.answers[21] = ident(31, 14, "inline");
        Expansion e = run(m, a.answers.empty() ? 0 : 1, 2, host);
        EXPECT_EQ(e.status, 0) << name;
        EXPECT_EQ(e.output.find("internal error"), std::string::npos) << name << ": " << e.output;
        // Handle 30 has no answer, so reading it would also fail the expansion; this check names
        // the actual cause.
        for (uint32_t h : e.asked) EXPECT_NE(h, 30u) << name << ": " << e.output;
      }
    }
    EXPECT_TRUE(tried) << "no arguments for " << name;
  }
  // Past the last macro the core promises nothing.
  EXPECT_EQ(tolvane_macro_item_reads(tolvane::kMacroCount), uint32_t(TOLVANE_ITEM_READS_WHOLE));
}

TEST(Abi, MacroNamesAndIndicesFollowTheRegistrationTable) {
  const uint32_t count = tolvane::kMacroCount;
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = tolvane::kMacros[i].name;
    EXPECT_STREQ(tolvane_macro_name(i), name) << i;
    // Together with the line above this is a round trip: index to name and back to the same index.
    EXPECT_EQ(tolvane_macro_index(name, std::strlen(name)), i) << name;
  }
  EXPECT_EQ(tolvane_macro_name(count), nullptr);
  // A mere prefix of a name must not match. The count serves as "not found", as no macro has that
  // index.
  EXPECT_EQ(tolvane_macro_index("stabl", 5), count);
  // The given length decides, not a terminator: six bytes of "stablex" are "stable", the macro at
  // index 0.
  EXPECT_EQ(tolvane_macro_index("stablex", 6), 0u);
  EXPECT_EQ(tolvane_macro_index(nullptr, 0), count);
  // A null name is not found even with a length that claims three bytes, so it must not be read.
  EXPECT_EQ(tolvane_macro_index(nullptr, 3), count);
  EXPECT_EQ(std::strncmp(tolvane_rustc_version_text(), "rustc ", 6), 0);
}

}  // namespace
