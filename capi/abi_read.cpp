#include "base/utf8.h"
#include "capi/abi_host.h"

namespace tolvane::abi {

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
  TOLVANE_ALWAYS_INLINE uint8_t u8() {
    if (left_ < 1) {
      fail();
      return 0;
    }
    --left_;
    return *p_++;
  }
  TOLVANE_ALWAYS_INLINE uint32_t u32() {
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

namespace {

// What a host may hand over as an identifier: one it could make, or `$crate`, which only the
// compiler makes (a macro's path to its own crate) and so comes only as a host token.
bool is_host_ident_text(StrView s, uint32_t handle) {
  return is_ident_text(s) || (handle != 0 && s == "$crate");
}

}  // namespace

const AbiHost::Answer* AbiHost::resolve(uint32_t handle) const {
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
  // The answers of this resolve start here; `cur` is the first of them that may hold the next
  // group whose contents follow, `named` the last such group (they come in increasing order).
  const size_t start = resolved_.size();
  size_t cur = start;
  uint32_t named = 0;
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
    const auto at = static_cast<uint32_t>(resolved_.size());
    uint32_t last = seg.first != 0 ? seg.last : at == 0 ? 0 : resolved_[at - 1].last;
    resolved_.push_back(Answer{tolvane::move(trees), h, seg.first, last, seg.rest});
    index_.insert(h, at + 1);
    uint32_t next = seg.contents_of;
    if (next != 0) {
      // Only a group this resolve handed over at the top level of an answer, each once, in
      // order: found from where the last one was, without a list of its own.
      while (cur < resolved_.size() && resolved_[cur].last < next) ++cur;
      bool found = false;
      if (next > named && cur < resolved_.size() && resolved_[cur].first != 0 &&
          resolved_[cur].first <= next) {
        const Vec<TokenTree>& in = resolved_[cur].trees;
        size_t k = next - resolved_[cur].first;
        if (k >= in.size() || in[k].host().handle != next) {
          k = 0;
          while (k < in.size() && in[k].host().handle != next) ++k;
        }
        found = k < in.size() && in[k].group() != nullptr;
      }
      if (!found) {
        fail("contents of no group the host handed over");
        return nullptr;
      }
      named = next;
    }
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

}  // namespace tolvane::abi
