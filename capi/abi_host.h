// The host of one call of the C interface (capi/abi.h), shared by its two halves: reading the
// host's answers into trees (capi/abi_read.cpp) and writing the output (capi/abi.cpp). Not part
// of the interface.
#pragma once

#include "base/token_stream.h"
#include "capi/abi.h"

namespace tolvane::abi {

// What a host can turn into an identifier without complaint: ASCII identifier characters (or
// any non-ASCII ones, which the host checks), optionally behind `r#`, not starting with a digit.
bool is_ident_text(StrView s);

class Reader;
class Writer;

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
    for (uint32_t h = handle; h != 0;) {
      const Answer* a = resolve(h);
      if (a == nullptr) return;
      out.reserve(out.size() + a->trees.size());
      for (const TokenTree& t : a->trees) out.push_back(t);
      h = a->rest;
    }
  }

  // Answers stay as decoded until the call ends (the vector of answers may move, their
  // storage does not), so iterating a stream copies only the trees a reader takes.
  const TokenTree* borrow(uint32_t handle, size_t* count, uint32_t* rest) const override {
    *count = 0;
    *rest = 0;
    const Answer* a = resolve(handle);
    if (a == nullptr) return nullptr;
    *count = a->trees.size();
    *rest = a->rest;
    return a->trees.data();
  }

  bool is_empty(uint32_t handle) const override {
    const Answer* a = resolve(handle);
    return a == nullptr || a->trees.empty();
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
  // The handle of the host identifier at `ident`'s span (the handle and the span alike) with its
  // text, which then stands for `ident`; 0 if there is none.
  uint32_t same_host_ident(const Ident& ident) const;

 private:
  // The answer to one `resolve` (or one CONTENTS record): the top-level trees of stream
  // `stream`, the handles of the first and the last of them that have one, and the host stream
  // of the trees the host kept after them (MORE), or 0. An answer without handles has `first` 0
  // and the `last` of the answer before it: answers hand out increasing handles, so the answers'
  // `last` never decreases and their ranges do not overlap.
  struct Answer {
    Vec<TokenTree> trees;
    uint32_t stream, first, last, rest;
  };
  const Answer* resolve(uint32_t handle) const;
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
  mutable Vec<Answer> resolved_;
  mutable AnswerIndex index_;
  // Where the resolved top-level tree of handle `h` is: its answer and its index there.
  bool find_tree(uint32_t h, const Answer** answer, size_t* index) const;
  mutable String failure_;
};

}  // namespace tolvane::abi
