#include "capi/abi.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/token_stream.h"
#include "base/utf8.h"
#include "capi/abi_host.h"
#include "src/error.h"
#include "src/expand.h"
#include "src/lib.h"

namespace tolvane::abi {

// Appends records to a block of malloc's own, which becomes the output as it is: no copy, and
// each append an inline store instead of a call into `String`.
class Writer {
 public:
  // Room for a usual output (an item's first trees and a few new tokens) in one block.
  Writer() { grow(256); }
  ~Writer() { std::free(data_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void u8(uint8_t v) {
    if (len_ < cap_ || grow(1)) data_[len_++] = v;
  }
  void u32(uint32_t v) {
    if (cap_ - len_ < 4 && !grow(4)) return;
    put32(data_ + len_, v);
    len_ += 4;
  }
  // A record's kind, handle and span in one piece.
  void head(uint8_t kind, uint32_t handle, uint32_t span) {
    if (cap_ - len_ < 9 && !grow(9)) return;
    uint8_t* b = data_ + len_;
    b[0] = kind;
    put32(b + 1, handle);
    put32(b + 5, span);
    len_ += 9;
  }
  void text(StrView s) {
    size_t n = s.size();
    if (cap_ - len_ < 4 + n && !grow(4 + n)) return;
    put32(data_ + len_, static_cast<uint32_t>(n));
    if (n != 0) std::memcpy(data_ + len_ + 4, s.data(), n);
    len_ += 4 + n;
  }
  // Starts the output again.
  void clear() { len_ = 0; }
  // Hands the bytes to `out`, which then owns them; false if memory ran out on the way.
  bool give(tolvane_output* out) {
    // An empty output still gets a block, as `tolvane_output_free` expects either way.
    if (failed_ || (data_ == nullptr && !grow(1))) return false;
    out->data = data_;
    out->len = len_;
    data_ = nullptr;
    len_ = cap_ = 0;
    return true;
  }

 private:
  // Makes room for `n` more bytes; false if there is none to be had. The callers check for room
  // in place: at -Og, a call for the check alone costs as much as the store.
  bool grow(size_t n);
  static void put32(uint8_t* b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
  }

  uint8_t* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
  bool failed_ = false;
};

bool Writer::grow(size_t n) {
  if (failed_ || n > SIZE_MAX / 2 - len_) {
    failed_ = true;
    return false;
  }
  size_t want = len_ + n > 2 * cap_ ? len_ + n : 2 * cap_;
  void* p = std::realloc(data_, want);
  if (p == nullptr) {
    failed_ = true;
    return false;
  }
  data_ = static_cast<uint8_t*>(p);
  cap_ = want;
  return true;
}

namespace {

constexpr StrView kInternalError = "tolvane: internal error: ";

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

}  // namespace

bool AbiHost::find_tree(uint32_t h, const Answer** answer, size_t* index) const {
  // Handles only grow through a call, so the answers' ranges come in increasing order, and so do
  // the handles of one answer's trees: both are searched by halving, which keeps a long stream
  // written back with many changes linear. A tree without a handle breaks the order of its
  // answer's trees; that answer is searched from the start.
  size_t lo = 0, hi = resolved_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (resolved_[mid].last < h) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == resolved_.size() || resolved_[lo].first == 0 || resolved_[lo].first > h) return false;
  const Answer& a = resolved_[lo];
  const Vec<TokenTree>& trees = a.trees;
  // A host that numbers an answer's trees one after the other, as most do, has `h` in its place.
  size_t guess = h - a.first;
  if (guess < trees.size() && trees[guess].host().handle == h) {
    *answer = &a;
    *index = guess;
    return true;
  }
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
  *answer = &a;
  *index = k;
  return true;
}

uint32_t AbiHost::same_host_ident(const Ident& ident) const {
  uint32_t h = ident.span().id;
  const Answer* answer = nullptr;
  size_t k = 0;
  if (h == 0 || !find_tree(h, &answer, &k)) return 0;
  const tolvane::Ident* host = answer->trees[k].ident();
  return host != nullptr && host->span() == ident.span() && host->to_string() == ident.to_string()
             ? h
             : 0;
}

bool AbiHost::rest_of_stream(const Vec<TokenStream::Piece>& pieces, size_t at, uint32_t* stream,
                             uint32_t* index, size_t* count) const {
  *count = 1;
  const TokenTree& head = *pieces[at].tree();
  uint32_t h = head.host().handle;
  const Answer* answer = nullptr;
  size_t k = 0;
  if (!find_tree(h, &answer, &k)) return false;
  const Vec<TokenTree>& trees = answer->trees;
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
  *stream = answer->stream;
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
        const Ident& ident = *tree.ident();
        const String& text = ident.to_string();
        // A new identifier at the span of a host one with the same text is that one: the host
        // passes it on instead of making and interning it again.
        if (!handle) handle = same_host_ident(ident);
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

namespace {

int32_t run_expansion(uint32_t macro_index, uint32_t args, uint32_t item, const tolvane_host* host,
                      tolvane_output* out) {
  const Macro& m = kMacros[macro_index];
  AbiHost abi(host, args > item ? args : item);
  String problem;
  TokenStream result;
  // The plug-in's date messages show the date of the clock and the environment it runs in.
  const time::Today today = time::Today::from_environment();
  if (m.kind == MacroKind::FunctionLike && item != 0) {
    problem = String("an item for `") + m.name + "`, which takes none";
  } else if (m.kind == MacroKind::Attribute) {
    result = m.attribute(TokenStream::from_host(HostRef{&abi, args}),
                         TokenStream::from_host(HostRef{&abi, item}), HOST_COMPILER_VERSION, today);
  } else {
    result = m.function(TokenStream::from_host(HostRef{&abi, args}), HOST_COMPILER_VERSION, today);
  }
  Writer w;
  if (problem.empty() && (abi.failed() || !abi.write(result, w))) problem = abi.failure();
  if (!problem.empty()) {
    w.clear();
    Error e(Span::call_site(), String(kInternalError) + problem);
    if (!abi.write(tolvane::move(e).into_compile_error(), w)) return 1;
  }
  return w.give(out) ? 0 : 1;
}

}  // namespace

}  // namespace tolvane::abi

extern "C" {

int32_t tolvane_expand(uint32_t macro_index, uint32_t args, uint32_t item, const tolvane_host* host,
                       tolvane_output* out) {
  if (out == nullptr) return 1;
  out->data = nullptr;
  out->len = 0;
  if (macro_index >= tolvane::kMacroCount) return 1;
#if defined(__cpp_exceptions)
  try {
    return tolvane::abi::run_expansion(macro_index, args, item, host, out);
  } catch (...) {
    return 1;
  }
#else
  return tolvane::abi::run_expansion(macro_index, args, item, host, out);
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

uint32_t tolvane_macro_item_reads(uint32_t macro_index) {
  if (macro_index >= tolvane::kMacroCount) return TOLVANE_ITEM_READS_WHOLE;
  switch (tolvane::kMacros[macro_index].reads) {
    case tolvane::ItemReads::Nothing:
      return TOLVANE_ITEM_READS_NOTHING;
    case tolvane::ItemReads::UpToFirstFn:
      return TOLVANE_ITEM_READS_UP_TO_FIRST_FN;
    case tolvane::ItemReads::Whole:
      break;
  }
  return TOLVANE_ITEM_READS_WHOLE;
}

const char* tolvane_rustc_version_text(void) { return tolvane::HOST_COMPILER_VERSION_TEXT; }

const char* tolvane_allow_attribute_text(void) { return tolvane::expand::kAllowAttributeText; }

}  // extern "C"
