// The C ABI of capi/abi.h, driven by a fake host whose answers come from the input.
//
// Two kinds of input:
// - `T`, a macro byte, a flags byte, then text as the expansion fuzzer reads it (line 1 the
//   arguments, the rest the item; no version line). The host lexes it and answers every
//   `resolve` the way a real host would, handing out fresh handles as it goes, with groups
//   inline or by handle and tokens with or without handles as the flags and spans decide (and
//   `$crate`, which no host can make, always with one), handles in sequence or, by a flag, with
//   jumps anywhere up to the largest u32. The
//   output, read back through the host's handles, must equal what the entry point gives for the
//   same tokens called directly, unless some answer held a token no host can make, when it must
//   be the internal error.
// - anything else: flags, macro, args and item handles (a byte each: small ones as they are, the
//   others from a table of large ones), then the answers to the core's `resolve` calls in the
//   order it makes them, each as a little-endian u16 length and that many bytes, which are mostly
//   garbage.
// Either way, `tolvane_expand` must return a well-formed output naming only handles and spans
// the host gave it, ask for each handle at most once and only for handles it was given, never
// read an answer after the next `resolve` (each answer is freed then), and answer with the
// internal error exactly when an answer it read was malformed or a `resolve` failed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/token_stream.h"
#include "capi/abi.h"
#include "src/expand.h"
#include "src/lib.h"
#include "testing/token_text.h"

namespace tolvane::fuzz {
namespace {

[[noreturn]] void violated(const std::string& why) {
  std::fprintf(stderr, "ABI property violated: %s\n", why.c_str());
  std::abort();
}

bool is_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80             ? 1
                 : (c & 0xE0) == 0xC0 ? 2
                 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4
                                      : 0;
    if (len == 0 || s.size() - i < len) return false;
    uint32_t v = len == 1 ? c : c & (0xFFu >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      v = v << 6 | (b & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool is_punct_char(uint32_t c) {
  return c != 0 && c < 0x80 && std::strchr("=<>!~+-*/%^&|@.,;:#$?'", static_cast<int>(c));
}

// An identifier a host can make: optionally `r#`, then ASCII letters, digits and `_` or any
// non-ASCII text, not starting with a digit.
bool is_ident_text(std::string_view s) {
  if (s == "$crate") return false;
  if (s.substr(0, 2) == "r#") s.remove_prefix(2);
  if (s.empty() || !is_utf8(s) || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    bool ok = b >= 0x80 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// An identifier a host may hand over: one it can make, or the compiler's `$crate` as a token of
// its own.
bool is_host_ident(std::string_view s, uint32_t handle) {
  return is_ident_text(s) || (handle != 0 && s == "$crate");
}

// Large handles for the raw mode's args and item: the edges of the u32 range and a few between.
uint32_t handle_from_byte(uint8_t b) {
  static const uint32_t kLarge[] = {0xFFFFFFFF, 0xFFFFFFF0, 0xFFFFFFFE, 0x80000000,
                                    0x7FFFFFFF, 0x01000000, 0x00010000, 0x0000FFFF};
  return b % 16 < 8 ? b % 8 : kLarge[b % 8];
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}
void put_text(std::vector<uint8_t>& out, std::string_view s) {
  put_u32(out, static_cast<uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

// One record of the token format, as read by `Records`.
struct Record {
  uint8_t kind = 0;
  uint32_t handle = 0;
  Span span;
  std::string text;
  uint32_t ch = 0;
  uint8_t byte = 0;
};

// Reads the token format strictly; `ok` turns false at the first record that does not parse.
class Records {
 public:
  explicit Records(const uint8_t* data, size_t len) : p_(data), left_(data == nullptr ? 0 : len) {}
  bool done() const { return left_ == 0; }
  bool ok = true;

  Record next() {
    Record r;
    r.kind = u8();
    switch (r.kind) {
      case TOLVANE_RECORD_IDENT:
      case TOLVANE_RECORD_LITERAL:
        r.handle = u32();
        r.span = Span{u32()};
        r.text = text();
        break;
      case TOLVANE_RECORD_PUNCT:
        r.handle = u32();
        r.span = Span{u32()};
        r.ch = u32();
        r.byte = u8();
        break;
      case TOLVANE_RECORD_GROUP:
        r.handle = u32();
        r.span = Span{u32()};
        r.byte = u8();
        break;
      case TOLVANE_RECORD_OPEN:
        r.span = Span{u32()};
        r.byte = u8();
        break;
      case TOLVANE_RECORD_CLOSE:
        break;
      case TOLVANE_RECORD_STREAM:
        r.handle = u32();
        break;
      case TOLVANE_RECORD_ALLOW:
        break;
      case TOLVANE_RECORD_REST:
        r.handle = u32();
        r.ch = u32();
        break;
      case TOLVANE_RECORD_CONTENTS:
      case TOLVANE_RECORD_MORE:
        r.handle = u32();
        break;
      default:
        ok = false;
    }
    return r;
  }

 private:
  uint8_t u8() {
    if (left_ < 1) return ok = false, 0;
    --left_;
    return *p_++;
  }
  uint32_t u32() {
    if (left_ < 4) return ok = false, 0;
    uint32_t v =
        uint32_t(p_[0]) | uint32_t(p_[1]) << 8 | uint32_t(p_[2]) << 16 | uint32_t(p_[3]) << 24;
    p_ += 4;
    left_ -= 4;
    return v;
  }
  std::string text() {
    uint32_t n = u32();
    if (!ok || left_ < n) return ok = false, std::string();
    std::string s(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    left_ -= n;
    return s;
  }
  const uint8_t* p_;
  size_t left_;
};

// What the host knows about a handle it gave out: a leaf token, or a stream (the contents of a
// group, or `args`/`item`), with the model of its tokens when the host has one.
struct Known {
  bool stream = false;
  std::optional<TokenTree> leaf;
  std::optional<Delimiter> delimiter;
  std::optional<TokenStream> contents;
};

class FuzzHost {
 public:
  FuzzHost() {
    host_.ctx = this;
    host_.resolve = &FuzzHost::resolve_cb;
  }
  ~FuzzHost() { std::free(current_); }

  const tolvane_host* host() const { return &host_; }
  tolvane_host* mutable_host() { return &host_; }

  // Text mode: `h` stands for `stream`, encoded only when asked for.
  void give_stream(uint32_t h, TokenStream stream) {
    Known k;
    k.stream = true;
    k.contents = std::move(stream);
    known_[h] = std::move(k);
    newest_ = std::max(newest_, h);
  }
  // Fresh handles start at `first` or later.
  void reserve(uint32_t first) { next_ = std::max(next_, first); }
  // Raw mode: `h` is a stream handle whose answer is `bytes` (none: `resolve` fails).
  void give_raw(uint32_t h) {
    Known k;
    k.stream = true;
    known_[h] = k;
    newest_ = std::max(newest_, h);
  }
  void set_raw_answers(std::vector<std::vector<uint8_t>> answers) { raw_ = std::move(answers); }
  void set_encoding(uint8_t flags) { flags_ = flags; }

  // Whether something the core read was no valid answer, or an answer it needed was refused.
  bool refused() const { return refused_; }
  const std::map<uint32_t, Known>& known() const { return known_; }
  const std::set<uint32_t>& spans() const { return spans_; }
  bool asked(uint32_t handle) const { return asked_.count(handle) != 0; }
  void finish() {
    std::free(current_);
    current_ = nullptr;
  }

 private:
  static int32_t resolve_cb(void* ctx, uint32_t handle, tolvane_bytes* answer) {
    return static_cast<FuzzHost*>(ctx)->resolve(handle, answer);
  }

  int32_t resolve(uint32_t handle, tolvane_bytes* answer) {
    if (!asked_.insert(handle).second) violated("asked twice for handle " + std::to_string(handle));
    // Past a malformed answer the handles it named are unknown here; the outcome is judged at
    // the end, when the output must be the internal error.
    if (refused_) return 1;
    auto it = known_.find(handle);
    if (it == known_.end())
      violated("asked for handle " + std::to_string(handle) + ", never given");
    if (!it->second.stream) violated("asked to resolve the leaf handle " + std::to_string(handle));
    // The previous answer is no longer the core's to read.
    std::free(current_);
    current_ = nullptr;
    std::vector<uint8_t> bytes;
    if (it->second.contents) {
      std::vector<uint32_t> groups;
      std::vector<TokenTree> trees(it->second.contents->trees());
      bool visible = true;
      for (size_t i = 1; i < trees.size(); ++i) visible &= !trees[i].is_group(Delimiter::None);
      if ((flags_ & 64) && trees.size() >= 2 && visible) {
        // Keeps all but the first tree, as the rustc bridge keeps an item's trees after `fn`.
        bytes = encode(TokenStream(trees[0]), &groups);
        uint32_t rest = next_++;
        bytes.push_back(TOLVANE_RECORD_MORE);
        put_u32(bytes, rest);
        Known k;
        k.stream = true;
        k.contents = TokenStream::from_iter(trees.begin() + 1, trees.end());
        known_[rest] = std::move(k);
      } else {
        bytes = encode(*it->second.contents, &groups);
      }
      // Hands over the contents of the answer's groups too, breadth first, as the rustc
      // bridge does for the arguments.
      for (size_t g = 0; (flags_ & 32) && g < groups.size() && g < 64; ++g) {
        bytes.push_back(TOLVANE_RECORD_CONTENTS);
        put_u32(bytes, groups[g]);
        std::vector<uint8_t> more = encode(*known_[groups[g]].contents, &groups);
        bytes.insert(bytes.end(), more.begin(), more.end());
      }
    } else {
      if (next_raw_ == raw_.size()) {
        refused_ = true;
        return 1;
      }
      bytes = raw_[next_raw_++];
    }
    if (!accept(bytes)) refused_ = true;
    current_ = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(current_, bytes.data(), bytes.size());
    answer->data = current_;
    answer->len = bytes.size();
    return 0;
  }

  // Checks an answer as the core must, in the order the core asks, and learns its handles.
  bool accept(const std::vector<uint8_t>& bytes) {
    Records r(bytes.data(), bytes.size());
    int depth = 0;
    uint32_t newest = newest_;
    std::map<uint32_t, Known> learned;
    std::set<uint32_t> spans;
    // The top-level groups of the answer, and those whose contents it hands over as well:
    // each of them once, in order.
    std::vector<uint32_t> groups, ahead;
    size_t next_group = 0;
    // Top-level trees of the stream being answered so far, and whether it ended with MORE.
    size_t trees = 0;
    bool kept = false;
    while (!r.done()) {
      Record rec = r.next();
      if (!r.ok) return false;
      if (rec.kind == TOLVANE_RECORD_CONTENTS) {
        if (depth != 0 || rec.handle == 0) return false;
        while (next_group < groups.size() && groups[next_group] < rec.handle) ++next_group;
        if (next_group == groups.size() || groups[next_group] != rec.handle) return false;
        ++next_group;
        ahead.push_back(rec.handle);
        trees = 0;
        kept = false;
        continue;
      }
      if (kept) return false;
      if (rec.kind == TOLVANE_RECORD_MORE) {
        if (depth != 0 || trees == 0 || rec.handle <= newest) return false;
        newest = rec.handle;
        Known k;
        k.stream = true;
        learned[rec.handle] = std::move(k);
        kept = true;
        continue;
      }
      if (depth == 0 && rec.kind != TOLVANE_RECORD_CLOSE) ++trees;
      if (rec.kind == TOLVANE_RECORD_GROUP && depth == 0) groups.push_back(rec.handle);
      spans.insert(rec.span.id);
      bool handled = rec.kind == TOLVANE_RECORD_IDENT || rec.kind == TOLVANE_RECORD_PUNCT ||
                     rec.kind == TOLVANE_RECORD_LITERAL || rec.kind == TOLVANE_RECORD_GROUP;
      if (handled && (rec.handle != 0 || rec.kind == TOLVANE_RECORD_GROUP)) {
        if (rec.handle <= newest) return false;
        newest = rec.handle;
      }
      Known k;
      switch (rec.kind) {
        case TOLVANE_RECORD_IDENT:
          if (!is_host_ident(rec.text, rec.handle)) return false;
          k.leaf = TokenTree(Ident(StrView(rec.text), rec.span));
          break;
        case TOLVANE_RECORD_LITERAL:
          if (rec.text.empty() || !is_utf8(rec.text)) return false;
          k.leaf = TokenTree(Literal::from_source(StrView(rec.text), rec.span));
          break;
        case TOLVANE_RECORD_PUNCT: {
          if (!is_punct_char(rec.ch) || rec.byte > 1) return false;
          Punct p(rec.ch, rec.byte ? Spacing::Joint : Spacing::Alone);
          p.set_span(rec.span);
          k.leaf = TokenTree(p);
          break;
        }
        case TOLVANE_RECORD_GROUP:
          if (rec.byte > 3) return false;
          k.stream = true;
          k.delimiter = static_cast<Delimiter>(rec.byte);
          break;
        case TOLVANE_RECORD_OPEN:
          if (rec.byte > 3) return false;
          ++depth;
          break;
        case TOLVANE_RECORD_CLOSE:
          if (--depth < 0) return false;
          break;
        default:
          return false;
      }
      if (rec.handle != 0) learned[rec.handle] = std::move(k);
    }
    if (depth != 0) return false;
    newest_ = newest;
    for (auto& [h, k] : learned) {
      Known& slot = known_[h];
      // Text mode registered the model of a group's contents while encoding it.
      if (slot.contents) k.contents = std::move(slot.contents);
      slot = std::move(k);
    }
    spans_.insert(spans.begin(), spans.end());
    // Never to be asked for: as good as resolved.
    asked_.insert(ahead.begin(), ahead.end());
    return true;
  }

  // The top-level trees of `stream` in the token format, as a host that gives out fresh handles
  // would write them. Flags and spans choose whether tokens carry handles and groups come inline.
  // The handles of its top-level groups are added to `groups`.
  std::vector<uint8_t> encode(const TokenStream& stream, std::vector<uint32_t>* groups) {
    std::vector<uint8_t> out;
    struct Frame {
      std::vector<TokenTree> trees;
      size_t i = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{std::vector<TokenTree>(stream.trees()), 0});
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.i == f.trees.size()) {
        stack.pop_back();
        if (!stack.empty()) out.push_back(TOLVANE_RECORD_CLOSE);
        continue;
      }
      TokenTree t = f.trees[f.i++];
      uint32_t bits = t.span().id * 2654435761u ^ flags_ * 40503u;
      bool with_handle = flags_ & 1 ? true : flags_ & 2 ? false : (bits >> 7) & 1;
      if (t.is_ident("$crate")) with_handle = true;
      uint32_t h = with_handle ? take_handle(bits) : 0;
      switch (t.kind()) {
        case TokenTree::Kind::Ident:
          out.push_back(TOLVANE_RECORD_IDENT);
          put_u32(out, h);
          put_u32(out, t.span().id);
          put_text(out, std::string_view(t.ident()->to_string()));
          break;
        case TokenTree::Kind::Literal:
          out.push_back(TOLVANE_RECORD_LITERAL);
          put_u32(out, h);
          put_u32(out, t.span().id);
          put_text(out, std::string_view(t.literal()->to_string()));
          break;
        case TokenTree::Kind::Punct:
          out.push_back(TOLVANE_RECORD_PUNCT);
          put_u32(out, h);
          put_u32(out, t.span().id);
          put_u32(out, t.punct()->as_char());
          out.push_back(t.punct()->spacing() == Spacing::Joint ? 1 : 0);
          break;
        case TokenTree::Kind::Group: {
          bool inline_group = flags_ & 4 ? true : flags_ & 8 ? false : (bits >> 9) & 1;
          auto d = static_cast<uint8_t>(t.group()->delimiter());
          if (inline_group) {
            if (h != 0) next_ = h;
            out.push_back(TOLVANE_RECORD_OPEN);
            put_u32(out, t.span().id);
            out.push_back(d);
            stack.push_back(Frame{std::vector<TokenTree>(t.group()->stream().trees()), 0});
          } else {
            if (h == 0) h = take_handle(bits);
            out.push_back(TOLVANE_RECORD_GROUP);
            put_u32(out, h);
            put_u32(out, t.span().id);
            out.push_back(d);
            Known k;
            k.contents = t.group()->stream();
            known_[h] = std::move(k);
            if (stack.size() == 1) groups->push_back(h);
          }
          break;
        }
      }
    }
    return out;
  }

  // The next fresh handle: in sequence, or with the flag 0x20 now and then far ahead, as far as
  // the largest u32 (past which no handle is fresh, and the answer is malformed).
  uint32_t take_handle(uint32_t bits) {
    uint32_t h = next_;
    uint64_t step = 1;
    if (flags_ & 0x20 && (bits >> 20) % 8 == 0) step += uint64_t((bits >> 4) & 0xFFFF) << 12;
    if (flags_ & 0x20 && flags_ & 0x40 && h < 0xFFFFFF00u) step = 0xFFFFFF00u - h;
    next_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(h) + step, 0xFFFFFFFFu));
    return h;
  }

  tolvane_host host_{};
  std::map<uint32_t, Known> known_;
  std::vector<std::vector<uint8_t>> raw_;
  size_t next_raw_ = 0;
  std::set<uint32_t> asked_;
  std::set<uint32_t> spans_{0};
  uint32_t newest_ = 0;
  uint32_t next_ = 1;
  uint8_t flags_ = 0;
  bool refused_ = false;
  uint8_t* current_ = nullptr;
};

// Reads an output back: checks every record against what the host gave, and rebuilds the
// token stream through the host's models where it has them (`model` false when it lacks one).
TokenStream read_output(const tolvane_output& out, const FuzzHost& host, bool& model) {
  Records r(out.data, out.len);
  std::vector<TokenStream> open;
  std::vector<std::pair<Delimiter, Span>> groups;
  open.emplace_back();
  auto known = [&](uint32_t h) -> const Known& {
    auto it = host.known().find(h);
    if (it == host.known().end())
      violated("output names handle " + std::to_string(h) + ", never given");
    return it->second;
  };
  while (!r.done()) {
    Record rec = r.next();
    if (!r.ok) violated("output does not parse");
    if (rec.kind != TOLVANE_RECORD_CLOSE && rec.kind != TOLVANE_RECORD_STREAM &&
        rec.kind != TOLVANE_RECORD_ALLOW && rec.kind != TOLVANE_RECORD_REST &&
        host.spans().count(rec.span.id) == 0) {
      violated("output has span " + std::to_string(rec.span.id) + ", never given");
    }
    switch (rec.kind) {
      case TOLVANE_RECORD_IDENT:
      case TOLVANE_RECORD_LITERAL:
      case TOLVANE_RECORD_PUNCT: {
        std::optional<TokenTree> t;
        if (rec.kind == TOLVANE_RECORD_IDENT) {
          if (!is_host_ident(rec.text, rec.handle))
            violated("output has an identifier no host can make");
          t = TokenTree(Ident(StrView(rec.text), rec.span));
        } else if (rec.kind == TOLVANE_RECORD_LITERAL) {
          if (rec.text.empty() || !is_utf8(rec.text)) violated("output has a bad literal");
          t = TokenTree(Literal::from_source(StrView(rec.text), rec.span));
        } else {
          if (!is_punct_char(rec.ch) || rec.byte > 1) violated("output has a bad punct");
          Punct p(rec.ch, rec.byte ? Spacing::Joint : Spacing::Alone);
          p.set_span(rec.span);
          t = TokenTree(p);
        }
        if (rec.handle != 0) {
          const Known& k = known(rec.handle);
          if (!k.leaf) violated("output names a stream handle as a token");
          TokenTree mine = *k.leaf;
          mine.set_span(rec.span);
          if (!same_token(mine, *t))
            violated("output misstates host token " + std::to_string(rec.handle));
        }
        open.back().push(*t);
        break;
      }
      case TOLVANE_RECORD_GROUP: {
        const Known& k = known(rec.handle);
        if (!k.stream || !k.delimiter) violated("output names a non-group handle as a group");
        if (static_cast<uint8_t>(*k.delimiter) != rec.byte) violated("output misstates a group");
        if (!k.contents) model = false;
        Group g(*k.delimiter, k.contents ? *k.contents : TokenStream());
        g.set_span(rec.span);
        open.back().push(std::move(g));
        break;
      }
      case TOLVANE_RECORD_OPEN:
        if (rec.byte > 3) violated("output opens a group of no delimiter");
        groups.emplace_back(static_cast<Delimiter>(rec.byte), rec.span);
        open.emplace_back();
        break;
      case TOLVANE_RECORD_CLOSE: {
        if (groups.empty()) violated("output closes a group it did not open");
        Group g(groups.back().first, std::move(open.back()));
        g.set_span(groups.back().second);
        groups.pop_back();
        open.pop_back();
        open.back().push(std::move(g));
        break;
      }
      case TOLVANE_RECORD_STREAM: {
        const Known& k = known(rec.handle);
        if (!k.stream) violated("output splices a leaf handle as a stream");
        if (!k.contents) model = false;
        if (k.contents) open.back().extend(*k.contents);
        break;
      }
      case TOLVANE_RECORD_ALLOW:
        open.back().extend(expand::allow_incompatible_msrv(TokenStream()));
        break;
      case TOLVANE_RECORD_REST: {
        const Known& k = known(rec.handle);
        if (!k.stream) violated("output takes the rest of a leaf handle");
        if (!host.asked(rec.handle)) violated("output takes the rest of a stream never resolved");
        if (!k.contents) {
          model = false;
          break;
        }
        std::vector<TokenTree> trees(k.contents->trees());
        if (rec.ch > trees.size()) violated("output takes the rest of a stream past its end");
        for (size_t i = rec.ch; i < trees.size(); ++i) open.back().push(trees[i]);
        break;
      }
      default:
        violated("output has an unknown record");
    }
  }
  if (!groups.empty()) violated("output leaves a group open");
  return std::move(open.back());
}

bool is_internal_error(const TokenStream& s) {
  std::vector<TokenTree> t(s.trees());
  if (t.size() != 3 || !t[0].is_ident("compile_error") || t[0].span() != Span::call_site() ||
      !t[2].is_group(Delimiter::Brace)) {
    return false;
  }
  std::vector<TokenTree> body(t[2].group()->stream().trees());
  return body.size() == 1 && body[0].literal() != nullptr &&
         body[0].literal()->to_string().view().find("internal error") != StrView::npos;
}

void run(std::string_view data) {
  if (data.empty()) return;
  FuzzHost host;
  uint32_t macro = 0, args = 0, item = 0;
  bool text_mode = data[0] == 'T';
  bool null_host = false, null_out = false;
  std::optional<TokenStream> args_model, item_model;
  if (text_mode) {
    if (data.size() < 3) return;
    macro = static_cast<uint8_t>(data[1]) % kMacroCount;
    host.set_encoding(static_cast<uint8_t>(data[2]));
    std::string_view text = data.substr(3);
    size_t nl = text.find('\n');
    SpanCounter spans;
    args_model = lex(text.substr(0, nl), spans);
    item_model = nl == std::string_view::npos ? TokenStream() : lex(text.substr(nl + 1), spans);
    bool is_cfg = kMacros[macro].kind == MacroKind::FunctionLike;
    // Empty streams may come as 0 or as a handle of an empty stream.
    bool zero_empty = static_cast<uint8_t>(data[2]) & 16;
    args = args_model->is_empty() && zero_empty ? 0 : 1;
    item = is_cfg || (item_model->is_empty() && zero_empty) ? 0 : 2;
    if (args) host.give_stream(args, *args_model);
    if (item) host.give_stream(item, *item_model);
    host.reserve(3);
  } else {
    if (data.size() < 4) return;
    auto flags = static_cast<uint8_t>(data[0]);
    macro = static_cast<uint8_t>(data[1]) % (kMacroCount + 2);
    args = handle_from_byte(static_cast<uint8_t>(data[2]));
    item = handle_from_byte(static_cast<uint8_t>(data[3]));
    null_host = flags & 1;
    null_out = (flags & 0x86) == 0x86;
    if (flags & 8) host.mutable_host()->resolve = nullptr;
    std::vector<std::vector<uint8_t>> answers;
    size_t i = 4;
    while (i + 2 <= data.size()) {
      size_t len = static_cast<uint8_t>(data[i]) | static_cast<uint8_t>(data[i + 1]) << 8;
      i += 2;
      len = std::min(len, data.size() - i);
      answers.emplace_back(data.begin() + i, data.begin() + i + len);
      i += len;
    }
    host.set_raw_answers(std::move(answers));
    if (args) host.give_raw(args);
    if (item) host.give_raw(item);
  }

  tolvane_output out{reinterpret_cast<uint8_t*>(&host), 12345};
  int32_t rc = tolvane_expand(macro, args, item, null_host ? nullptr : host.host(),
                              null_out ? nullptr : &out);
  host.finish();
  if (null_out || macro >= kMacroCount) {
    if (rc == 0) violated("accepted an invalid call");
    if (!null_out && (out.data != nullptr || out.len != 0))
      violated("left an output after failing");
    return;
  }
  if (rc != 0) violated("failed on a valid call");
  bool model = text_mode;
  TokenStream got = read_output(out, host, model);
  tolvane_output_free(&out);
  if (out.data != nullptr || out.len != 0) violated("tolvane_output_free left the output");
  if (null_host || host.mutable_host()->resolve == nullptr) return;
  bool refused = host.refused() || (kMacros[macro].kind == MacroKind::FunctionLike && item != 0);
  if (is_internal_error(got) != refused) {
    violated(refused ? "took a malformed answer: " + std::string(dump(got, true))
                     : "gave an internal error for valid answers");
  }
  if (!text_mode || refused || !model) return;
  const Macro& m = kMacros[macro];
  TokenStream want =
      m.kind == MacroKind::Attribute
          ? m.attribute(*args_model, *item_model, HOST_COMPILER_VERSION,
                        time::Today::from_environment())
          : m.function(*args_model, HOST_COMPILER_VERSION, time::Today::from_environment());
  if (!same_stream(got, want)) {
    violated(std::string(m.name) + " through the ABI gave " + std::string(dump(got, true)) +
             ", directly " + std::string(dump(want, true)));
  }
}

}  // namespace
}  // namespace tolvane::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("CARGO_PKG_NAME", "tolvane-tests", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolvane::fuzz::run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
