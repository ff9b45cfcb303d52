#include "capi/abi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "host/token.h"
#include "host/utf8.h"
#include "src/error.h"
#include "src/expand.h"
#include "src/lib.h"

namespace tolvane {

namespace {

constexpr StrView kInternalError = "tolvane: internal error: ";

// What a host can turn into an identifier without complaint: ASCII identifier characters (or
// any non-ASCII ones, which the host checks), optionally behind `r#`, not starting with a digit.
// One pass over the bytes; only a text with non-ASCII bytes is checked to be UTF-8 as well.
bool is_ident_text(StrView s) {
  const char* p = s.data();
  size_t n = s.size();
  if (n >= 2 && p[0] == 'r' && p[1] == '#') {
    p += 2;
    n -= 2;
  }
  if (n == 0) return false;
  bool ascii = true;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
    } else if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (i > 0 && c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return ascii || utf8::is_valid(StrView(p, n));
}

// What a host may hand over as an identifier: one it could make, or `$crate`, which only the
// compiler makes (a macro's path to its own crate) and so comes only as a host token.
bool is_host_ident_text(StrView s, uint32_t handle) {
  return is_ident_text(s) || (handle != 0 && s == "$crate");
}

// Whether `tree` is a token the core made at the call site: no host token, span 0.
bool is_new(const TokenTree& tree) { return !tree.host() && tree.span() == Span::call_site(); }

// The new group of `piece` with delimiter `d`, or null.
const Group* new_group(const TokenStream::Piece& piece, Delimiter d) {
  const TokenTree* tree = piece.tree();
  return tree != nullptr && tree->is_group(d) && is_new(*tree) ? tree->group() : nullptr;
}

// Whether `hash` and `bracket` are the lint-allowing attribute the core puts before kept items
// (expand::allow_attribute), which the ALLOW record stands for.
bool is_allow_prefix(const TokenTree& hash, const TokenStream::Piece& bracket) {
  if (!hash.is_punct('#') || hash.punct()->spacing() != Spacing::Alone || !is_new(hash)) {
    return false;
  }
  const Group* attribute = new_group(bracket, Delimiter::Bracket);
  return attribute != nullptr && attribute->contents() != nullptr &&
         attribute->contents() == expand::allow_attribute().contents();
}

// Reads records from a buffer handed over by the host; every read is bounds-checked and a
// failure sticks.
class Reader {
 public:
  explicit Reader(tolvane_bytes bytes)
      : p_(bytes.data), left_(bytes.data == nullptr ? 0 : bytes.len) {}

  bool done() const { return left_ == 0; }
  // The next byte, left in place; the caller has checked that there is one.
  uint8_t peek() const { return *p_; }
  bool failed() const { return failed_; }

  // Inlined even at -Og: every record reads several fields, and a call costs more than a read.
  __attribute__((always_inline)) uint8_t u8() {
    if (left_ < 1) {
      fail();
      return 0;
    }
    --left_;
    return *p_++;
  }
  __attribute__((always_inline)) uint32_t u32() {
    if (left_ < 4) {
      fail();
      return 0;
    }
    uint32_t v =
        uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    left_ -= 4;
    return v;
  }
  StrView text() {
    uint32_t n = u32();
    if (failed_ || left_ < n) {
      fail();
      return StrView();
    }
    // Not yet checked to be UTF-8: each caller checks what its record may hold.
    StrView s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return s;
  }
  void fail() { failed_ = true; }

 private:
  const uint8_t* p_;
  size_t left_;
  bool failed_ = false;
};

// Appends records to a byte buffer. A String rather than a vector of bytes: its members
// are compiled once in the C++ runtime instead of instantiated here.
class Writer {
 public:
  // Room for a usual output (an item's first trees and a few new tokens) in one block.
  Writer() { buf_.reserve(256); }
  void u8(uint8_t v) { buf_.push_back(static_cast<char>(v)); }
  void u32(uint32_t v) {
    char le[4];
    put32(le, v);
    buf_.append(le, 4);
  }
  // A record's kind, handle and span in one piece.
  void head(uint8_t kind, uint32_t handle, uint32_t span) {
    char b[9];
    b[0] = static_cast<char>(kind);
    put32(b + 1, handle);
    put32(b + 5, span);
    buf_.append(b, 9);
  }
  void text(StrView s) {
    u32(static_cast<uint32_t>(s.size()));
    buf_.append(s.data(), s.size());
  }
  const String& bytes() const { return buf_; }

 private:
  static void put32(char* b, uint32_t v) {
    b[0] = static_cast<char>(v);
    b[1] = static_cast<char>(v >> 8);
    b[2] = static_cast<char>(v >> 16);
    b[3] = static_cast<char>(v >> 24);
  }
  String buf_;
};

// Which answer each resolved handle got: the small handles a dense host gives in a table in
// place, the others by open addressing over twice as many slots as answers or more, so memory
// follows what the host handed over, whatever its handles' values.
class AnswerIndex {
 public:
  // 1 + the index of `handle`'s answer; 0 if it has none.
  uint32_t find(uint32_t handle) const {
    if (handle < kSmall) return small_[handle];
    if (slots_.empty()) return 0;
    for (size_t i = home(handle);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].handle == handle) return slots_[i].answer;
      if (slots_[i].handle == 0) return 0;
    }
  }
  // Records a nonzero `handle` that has no answer yet.
  void insert(uint32_t handle, uint32_t answer) {
    if (handle < kSmall) {
      small_[handle] = answer;
      return;
    }
    if (2 * (count_ + 1) > slots_.size()) grow();
    ++count_;
    place(handle, answer);
  }

 private:
  struct Slot {
    uint32_t handle = 0;
    uint32_t answer = 0;
  };
  // Fibonacci hashing: handles a host hands out in sequence land apart.
  size_t home(uint32_t handle) const {
    return static_cast<uint32_t>(handle * 2654435769u) >> (32 - bits_);
  }
  void place(uint32_t handle, uint32_t answer) {
    size_t i = home(handle);
    while (slots_[i].handle != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{handle, answer};
  }
  void grow() {
    Vec<Slot> old = tolvane::move(slots_);
    bits_ = old.empty() ? 3 : bits_ + 1;
    slots_ = Vec<Slot>();
    size_t n = size_t(1) << bits_;
    slots_.reserve(n);
    while (slots_.size() < n) slots_.push_back(Slot{});
    for (const Slot& s : old) {
      if (s.handle != 0) place(s.handle, s.answer);
    }
  }

  static constexpr uint32_t kSmall = 32;
  uint32_t small_[kSmall] = {};
  Vec<Slot> slots_;
  size_t count_ = 0;
  unsigned bits_ = 0;
};

// The host of one call: resolves handles through the host's callback, once each, and checks
// every answer. A failure is remembered; the call's output then becomes an internal error.
class AbiHost final : public HostStreams {
 public:
  AbiHost(const tolvane_host* host, uint32_t newest) : host_(host), newest_(newest) {}

  void append_trees(uint32_t handle, Vec<TokenTree>& out) const override {
    // Every part of a stream handed over in parts.
    for (uint32_t h = handle; h != 0; h = tail(h)) {
      const Vec<TokenTree>* trees = resolve(h);
      if (trees == nullptr) return;
      out.reserve(out.size() + trees->size());
      for (const TokenTree& t : *trees) out.push_back(t);
    }
  }

  // The stream of the trees the host kept after those it answered for `handle`, or 0.
  uint32_t tail(uint32_t handle) const {
    for (const Tail& t : tails_) {
      if (t.stream == handle) return t.rest;
    }
    return 0;
  }

  // Answers stay as decoded until the call ends (the vector of answers may move, their
  // storage does not), so iterating a stream copies only the trees a reader takes.
  const TokenTree* borrow(uint32_t handle, size_t* count, uint32_t* rest) const override {
    *count = 0;
    *rest = 0;
    const Vec<TokenTree>* trees = resolve(handle);
    if (trees == nullptr) return nullptr;
    *count = trees->size();
    if (!tails_.empty()) *rest = tail(handle);
    return trees->data();
  }

  bool is_empty(uint32_t handle) const override {
    const Vec<TokenTree>* trees = resolve(handle);
    return trees == nullptr || trees->empty();
  }

  bool failed() const { return !failure_.empty(); }
  const String& failure() const { return failure_; }

  // Writes `stream` in pre-order; false (with the failure recorded) if it holds a token no
  // host could make.
  bool write(const TokenStream& stream, Writer& w) const;
  // Whether `pieces[at..]` begin with the trees of a resolved stream from some index to its
  // end, unchanged; then `*stream`, `*index` and `*count` say which. Otherwise `*count` is
  // where the run broke off: no match can start before it.
  bool rest_of_stream(const Vec<TokenStream::Piece>& pieces, size_t at, uint32_t* stream,
                      uint32_t* index, size_t* count) const;

 private:
  const Vec<TokenTree>* resolve(uint32_t handle) const;
  // What `decode` read besides the trees: the handles of the first and the last of them that
  // have one (0: none), the stream of the rest of them if the host kept it (0: none), and the
  // group whose contents follow (0: none, the answer ended).
  struct Segment {
    uint32_t first = 0, last = 0, rest = 0, contents_of = 0;
  };
  // Decodes trees into `out` up to the end of the answer or up to a CONTENTS record.
  bool decode(Reader& r, Vec<TokenTree>& out, Segment& seg) const;
  // Records the first failure of the call; returns false for the caller to pass on.
  bool fail(String what) const {
    if (failure_.empty()) failure_ = tolvane::move(what);
    return false;
  }

  const tolvane_host* host_;
  mutable uint32_t newest_;
  // The answers so far, and where each handle's is. Pointers into `resolved_` are used at once,
  // never kept across a resolve.
  mutable Vec<Vec<TokenTree>> resolved_;
  mutable AnswerIndex index_;
  // The streams whose answer stopped early, and the host stream of the rest of their trees.
  struct Tail {
    uint32_t stream, rest;
  };
  mutable Vec<Tail> tails_;
  // The handles of the top-level trees of each resolved stream, first to last, and the stream's
  // answer: answers hand out increasing handles, so the ranges do not overlap.
  struct Range {
    uint32_t first, last, stream, answer;
  };
  mutable Vec<Range> ranges_;
  // The handles of the top-level groups of the answer being read, increasing.
  mutable Vec<uint32_t> groups_;
  mutable String failure_;
};

const Vec<TokenTree>* AbiHost::resolve(uint32_t handle) const {
  if (uint32_t answer = index_.find(handle)) return &resolved_[answer - 1];
  if (failed()) return nullptr;
  if (handle == 0 || handle > newest_ || host_ == nullptr || host_->resolve == nullptr) {
    fail("asked to resolve an unknown handle");
    return nullptr;
  }
  tolvane_bytes answer{nullptr, 0};
  if (host_->resolve(host_->ctx, handle, &answer) != 0) {
    fail("the host could not resolve a token stream");
    return nullptr;
  }
  Reader r(answer);
  groups_.clear();
  size_t group = 0;
  // The answer to `handle`, then the contents of the groups it hands over with it.
  for (uint32_t h = handle; h != 0;) {
    Vec<TokenTree> trees;
    // No record is shorter than a GROUP's ten bytes: room for every tree of a usual answer, so
    // it is not regrown; a huge one (or a length with no data) grows as it is decoded.
    if (h == handle && answer.data != nullptr) {
      trees.reserve(answer.len / 10 < 4096 ? answer.len / 10 : 4096);
    }
    Segment seg;
    if (!decode(r, trees, seg)) return nullptr;
    uint32_t next = seg.contents_of;
    if (next != 0) {
      // Only a group of this answer, each once, in order.
      while (group < groups_.size() && groups_[group] < next) ++group;
      if (group == groups_.size() || groups_[group] != next) {
        fail("contents of no group the host handed over");
        return nullptr;
      }
      ++group;
    }
    const auto at = static_cast<uint32_t>(resolved_.size());
    if (seg.first != 0) ranges_.push_back(Range{seg.first, seg.last, h, at});
    resolved_.push_back(tolvane::move(trees));
    if (seg.rest != 0) tails_.push_back(Tail{h, seg.rest});
    index_.insert(h, at + 1);
    h = next;
  }
  return &resolved_[index_.find(handle) - 1];
}

bool AbiHost::decode(Reader& r, Vec<TokenTree>& out, Segment& seg) const {
  // Inline groups nest; each open one collects its trees here until its CLOSE.
  struct Open {
    Delimiter delimiter;
    Span span;
    TokenStream contents;
  };
  Vec<Open> open;
  // Built in place: at -Og every move of a tree is a call.
  auto emit = [&](auto&& token) {
    if (open.empty()) {
      out.emplace_back(tolvane::move(token));
    } else {
      open.back().contents.push(TokenTree(tolvane::move(token)));
    }
  };
  auto take_handle = [&](bool required) -> uint32_t {
    uint32_t h = r.u32();
    if (h == 0 && !required) return 0;
    if (h <= newest_) {
      r.fail();
      return 0;
    }
    newest_ = h;
    if (open.empty()) {
      if (seg.first == 0) seg.first = h;
      seg.last = h;
    }
    return h;
  };
  while (!r.done() && !r.failed()) {
    uint8_t kind = r.u8();
    switch (kind) {
      case TOLVANE_RECORD_IDENT: {
        uint32_t h = take_handle(false);
        Span span{r.u32()};
        StrView text = r.text();
        if (r.failed() || !is_host_ident_text(text, h)) {
          return fail("malformed identifier from the host");
        }
        Ident ident(text, span);
        ident.host = HostRef{this, h};
        emit(tolvane::move(ident));
        break;
      }
      case TOLVANE_RECORD_PUNCT: {
        uint32_t h = take_handle(false);
        Span span{r.u32()};
        uint32_t ch = r.u32();
        uint8_t spacing = r.u8();
        if (r.failed() || !utf8::is_punct_char(ch) || spacing > TOLVANE_SPACING_JOINT) {
          return fail("malformed punct from the host");
        }
        Punct punct(ch, spacing == TOLVANE_SPACING_JOINT ? Spacing::Joint : Spacing::Alone);
        punct.set_span(span);
        punct.host = HostRef{this, h};
        emit(tolvane::move(punct));
        break;
      }
      case TOLVANE_RECORD_LITERAL: {
        uint32_t h = take_handle(false);
        Span span{r.u32()};
        StrView text = r.text();
        if (r.failed() || text.empty() || !utf8::is_valid(text)) {
          return fail("malformed literal from the host");
        }
        Literal literal = Literal::from_source(text, span);
        literal.host = HostRef{this, h};
        emit(tolvane::move(literal));
        break;
      }
      case TOLVANE_RECORD_GROUP: {
        uint32_t h = take_handle(true);
        Span span{r.u32()};
        uint8_t d = r.u8();
        if (r.failed() || d > TOLVANE_DELIMITER_NONE) return fail("malformed group from the host");
        if (open.empty()) groups_.push_back(h);
        emit(Group::from_host(static_cast<Delimiter>(d), span, HostRef{this, h}));
        break;
      }
      case TOLVANE_RECORD_OPEN: {
        Span span{r.u32()};
        uint8_t d = r.u8();
        if (r.failed() || d > TOLVANE_DELIMITER_NONE) return fail("malformed group from the host");
        open.push_back(Open{static_cast<Delimiter>(d), span, TokenStream()});
        break;
      }
      case TOLVANE_RECORD_CLOSE: {
        if (open.empty()) return fail("unbalanced group from the host");
        Open o = tolvane::move(open.back());
        open.pop_back();
        Group g(o.delimiter, tolvane::move(o.contents));
        g.set_span(o.span);
        emit(tolvane::move(g));
        break;
      }
      case TOLVANE_RECORD_MORE: {
        // The rest of the trees stay with the host, under a new handle; only contents of
        // groups may follow.
        uint32_t h = r.u32();
        if (r.failed() || h <= newest_ || !open.empty() || out.empty() ||
            (!r.done() && r.peek() != TOLVANE_RECORD_CONTENTS)) {
          return fail("malformed rest of a stream from the host");
        }
        newest_ = h;
        seg.rest = h;
        break;
      }
      case TOLVANE_RECORD_CONTENTS: {
        uint32_t h = r.u32();
        if (r.failed() || h == 0 || !open.empty()) return fail("malformed contents from the host");
        seg.contents_of = h;
        return true;
      }
      default:
        return fail("unknown token record from the host");
    }
  }
  if (r.failed()) return fail("malformed token record from the host");
  if (!open.empty()) return fail("unbalanced group from the host");
  return true;
}

bool AbiHost::rest_of_stream(const Vec<TokenStream::Piece>& pieces, size_t at, uint32_t* stream,
                             uint32_t* index, size_t* count) const {
  *count = 1;
  const TokenTree& head = *pieces[at].tree();
  uint32_t h = head.host().handle;
  // Handles only grow through a call, so the ranges come in increasing order, and so do the
  // handles of one answer's trees: both are searched by halving, which keeps a long stream
  // written back with many changes linear. A tree without a handle breaks the order of its
  // answer's trees; that answer is searched from the start.
  size_t lo = 0, hi = ranges_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (ranges_[mid].last < h) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == ranges_.size() || ranges_[lo].first > h) return false;
  const Range* range = &ranges_[lo];
  const Vec<TokenTree>& trees = resolved_[range->answer];
  size_t k = 0;
  size_t hi_k = trees.size();
  while (k < hi_k) {
    size_t mid = k + (hi_k - k) / 2;
    if (trees[mid].host().handle < h) {
      k = mid + 1;
    } else {
      hi_k = mid;
    }
  }
  if (k == trees.size() || trees[k].host().handle != h) {
    k = 0;
    while (k < trees.size() && trees[k].host().handle != h) ++k;
  }
  if (k == trees.size()) return false;
  size_t n = trees.size() - k;
  size_t j = 0;
  for (; j < n && at + j < pieces.size(); ++j) {
    const TokenTree* t = pieces[at + j].tree();
    const TokenTree& want = trees[k + j];
    if (t == nullptr || !want.host() || t->host().host != this ||
        t->host().handle != want.host().handle || t->span() != want.span()) {
      break;
    }
  }
  *count = j > 0 ? j : 1;
  if (j != n) return false;
  *stream = range->stream;
  *index = static_cast<uint32_t>(k);
  return true;
}

bool AbiHost::write(const TokenStream& stream, Writer& w) const {
  // Pre-order with an explicit stack: each frame points at a group's contents (read in place:
  // `stream` holds them all until the end) and the position reached; popping a nested frame
  // closes its group.
  struct Frame {
    const Vec<TokenStream::Piece>* pieces;
    size_t next = 0;
    // Where a REST run may start: an earlier start would break off where the last one did.
    size_t rest_from = 0;
  };
  Vec<Frame> stack;
  stack.push_back(Frame{&stream.pieces()});
  while (!stack.empty()) {
    Frame& top = stack.back();
    const Vec<TokenStream::Piece>& pieces = *top.pieces;
    if (top.next == pieces.size()) {
      stack.pop_back();
      if (!stack.empty()) w.u8(TOLVANE_RECORD_CLOSE);
      continue;
    }
    const TokenStream::Piece& piece = pieces[top.next++];
    if (const HostRef* ref = piece.host_ref()) {
      if (ref->host != this) return fail("a token stream of another host");
      w.u8(TOLVANE_RECORD_STREAM);
      w.u32(ref->handle);
      continue;
    }
    const TokenTree& tree = *piece.tree();
    if (top.next < pieces.size() && is_allow_prefix(tree, pieces[top.next])) {
      w.u8(TOLVANE_RECORD_ALLOW);
      ++top.next;
      continue;
    }
    const HostRef& host = tree.host();
    if (host && host.host != this) return fail("a token of another host");
    uint32_t handle = host.handle;
    size_t at = top.next - 1;
    // A run of two or more starts only where the next piece is a host tree of a later handle
    // (an answer's handles increase): most trees the core wrote back one by one are not.
    const TokenTree* after = pieces.size() - at >= 2 ? pieces[at + 1].tree() : nullptr;
    if (handle != 0 && at >= top.rest_from && after != nullptr && after->host().handle > handle) {
      uint32_t rest_stream = 0, rest_index = 0;
      size_t count = 0;
      bool rest = rest_of_stream(pieces, at, &rest_stream, &rest_index, &count);
      if (rest && count >= 2) {
        w.u8(TOLVANE_RECORD_REST);
        w.u32(rest_stream);
        w.u32(rest_index);
        top.next = at + count;
        continue;
      }
      top.rest_from = at + count;
    }
    switch (tree.kind()) {
      case TokenTree::Kind::Ident: {
        const String& text = tree.ident()->to_string();
        if (!handle && !is_ident_text(text)) return fail("an identifier no host can make");
        w.head(TOLVANE_RECORD_IDENT, handle, tree.span().id);
        w.text(text);
        break;
      }
      case TokenTree::Kind::Punct: {
        const Punct* p = tree.punct();
        if (!utf8::is_punct_char(p->as_char())) return fail("a punct no host can make");
        w.head(TOLVANE_RECORD_PUNCT, handle, p->span().id);
        w.u32(p->as_char());
        w.u8(p->spacing() == Spacing::Joint ? TOLVANE_SPACING_JOINT : TOLVANE_SPACING_ALONE);
        break;
      }
      case TokenTree::Kind::Literal: {
        const String& text = tree.literal()->to_string();
        if (text.empty() || !utf8::is_valid(text)) return fail("a literal no host can make");
        w.head(TOLVANE_RECORD_LITERAL, handle, tree.span().id);
        w.text(text);
        break;
      }
      case TokenTree::Kind::Group: {
        const Group* g = tree.group();
        auto d = static_cast<uint8_t>(g->delimiter());
        if (handle) {
          w.head(TOLVANE_RECORD_GROUP, handle, g->span().id);
          w.u8(d);
        } else {
          w.u8(TOLVANE_RECORD_OPEN);
          w.u32(g->span().id);
          w.u8(d);
          // A group the core made holds its contents; one without any is empty.
          if (const TokenStream* contents = g->contents()) {
            stack.push_back(Frame{&contents->pieces()});
          } else {
            w.u8(TOLVANE_RECORD_CLOSE);
          }
        }
        break;
      }
    }
  }
  return true;
}

bool give(Writer& w, tolvane_output* out) {
  const String& bytes = w.bytes();
  auto* data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (data == nullptr) return false;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  out->data = data;
  out->len = bytes.size();
  return true;
}

int32_t run_expansion(uint32_t macro_index, uint32_t args, uint32_t item, const tolvane_host* host,
                      tolvane_output* out) {
  const Macro& m = kMacros[macro_index];
  AbiHost abi(host, args > item ? args : item);
  String problem;
  TokenStream result;
  if (m.kind == MacroKind::FunctionLike && item != 0) {
    problem = String("an item for `") + m.name + "`, which takes none";
  } else if (m.kind == MacroKind::Attribute) {
    result = m.attribute(TokenStream::from_host(HostRef{&abi, args}),
                         TokenStream::from_host(HostRef{&abi, item}), HOST_COMPILER_VERSION);
  } else {
    result = m.function(TokenStream::from_host(HostRef{&abi, args}), HOST_COMPILER_VERSION);
  }
  Writer w;
  if (problem.empty() && (abi.failed() || !abi.write(result, w))) problem = abi.failure();
  if (!problem.empty()) {
    w = Writer();
    Error e(Span::call_site(), String(kInternalError) + problem);
    if (!abi.write(tolvane::move(e).into_compile_error(), w)) return 1;
  }
  return give(w, out) ? 0 : 1;
}

}  // namespace

}  // namespace tolvane

extern "C" {

int32_t tolvane_expand(uint32_t macro_index, uint32_t args, uint32_t item, const tolvane_host* host,
                       tolvane_output* out) {
  if (out == nullptr) return 1;
  out->data = nullptr;
  out->len = 0;
  if (macro_index >= tolvane::kMacroCount) return 1;
#if defined(__cpp_exceptions)
  try {
    return tolvane::run_expansion(macro_index, args, item, host, out);
  } catch (...) {
    return 1;
  }
#else
  return tolvane::run_expansion(macro_index, args, item, host, out);
#endif
}

void tolvane_output_free(tolvane_output* out) {
  if (out == nullptr) return;
  std::free(out->data);
  out->data = nullptr;
  out->len = 0;
}

const char* tolvane_macro_name(uint32_t macro_index) {
  if (macro_index >= tolvane::kMacroCount) return nullptr;
  return tolvane::kMacros[macro_index].name;
}

uint32_t tolvane_macro_index(const char* name, size_t len) {
  uint32_t i = 0;
  if (name == nullptr || len == 0) return tolvane::kMacroCount;
  const tolvane::StrView wanted(name, len);
  // The first byte rules out nearly every other name before a whole comparison.
  while (i < tolvane::kMacroCount && (tolvane::kMacros[i].name[0] != name[0] ||
                                      wanted != tolvane::StrView(tolvane::kMacros[i].name))) {
    ++i;
  }
  return i;
}

const char* tolvane_rustc_version_text(void) { return tolvane::HOST_COMPILER_VERSION_TEXT; }

const char* tolvane_allow_attribute_text(void) { return tolvane::expand::kAllowAttributeText; }

}  // extern "C"
