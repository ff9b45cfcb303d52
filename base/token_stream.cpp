/*
 * Implements the token values, the streams that hold them and the iterator that walks them. A tree
 * is a tagged union of four kinds, and a stream is a list of pieces, each a tree or an unresolved
 * host reference. Copies of a group share one counted contents block, which the last holder frees,
 * while a host group holds only a handle. Walking goes through `peek`, which finds the next tree
 * and opens host references as it meets them, followed by `take` or `skip`, which rely on the
 * position it left.
 */
#include "base/token_stream.h"

#include <new>

#include "base/utf8.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace tolvane {

namespace {

// A group's contents are shared by every copy of the group, and one of them (the attribute
// every kept item gets) by all calls, which the compiler may run on several threads at once:
// the count is atomic. cl.exe has its own intrinsics for it; GCC and Clang (clang-cl too)
// share the builtins.
#if defined(_MSC_VER) && !defined(__clang__)
using RefCount = long;
void count_up(RefCount* r) { _InterlockedIncrement(r); }
bool count_down(RefCount* r) { return _InterlockedDecrement(r) == 0; }
// Exchanging 0 for 0 leaves the count as it was, so this is an atomic read.
bool count_is_one(RefCount* r) { return _InterlockedCompareExchange(r, 0, 0) == 1; }
#else
using RefCount = size_t;
// Relaxed order is enough because the caller already holds a reference that keeps the count alive.
void count_up(RefCount* r) { __atomic_fetch_add(r, 1, __ATOMIC_RELAXED); }
// The builtin returns the value before the subtraction, hence the comparison with 1.
// Acquire-release order makes the other holders' earlier uses visible to whoever deletes the
// contents.
bool count_down(RefCount* r) { return __atomic_fetch_sub(r, 1, __ATOMIC_ACQ_REL) == 1; }
bool count_is_one(RefCount* r) { return __atomic_load_n(r, __ATOMIC_ACQUIRE) == 1; }
#endif

void append_hex_escape(String& out, char32_t c) {
  static const char kDigits[] = "0123456789abcdef";
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kDigits[c & 0xF];
    c >>= 4;
  } while (c != 0);
  out += "\\u{";
  while (n > 0) out += buf[--n];
  out += '}';
}

// These characters are invisible but can change the order in which the text around them is
// displayed, so `Literal::string` writes them as escapes.
bool is_bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

}  // namespace

Ident::Ident(StrView text, Span span) : text_(text), span_(span) {}

Literal Literal::from_source(StrView text, Span span) { return Literal(String(text), span); }

Literal Literal::string(StrView value) {
  String out;
  out.reserve(value.size() + 2);
  out += '"';
  for (size_t i = 0; i < value.size();) {
    // Each byte that starts no well-formed scalar becomes one U+FFFD, so any bytes give text.
    Optional<char32_t> decoded = utf8::decode(value, i);
    // On success `decode` has to move `i` on itself, as the loop has no other step; a failure
    // advances one byte here so that the loop ends.
    if (!decoded) ++i;
    char32_t c = decoded.value_or(0xFFFD);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // Rust has no octal escapes, so a digit after this one stays separate: NUL followed by `1`
      // becomes `\01` and reads back as those two characters.
      case 0:
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F || is_bidi_control(c)) {
          append_hex_escape(out, c);
        } else {
          utf8::append(out, c);
        }
    }
  }
  out += '"';
  return Literal(tolvane::move(out), Span::call_site());
}

// The count starts at one for the group that creates the block. Both helpers accept null, which is
// what host groups and moved-from groups hold.
struct Group::Contents {
  explicit Contents(TokenStream s) : stream(tolvane::move(s)) {}

  static Contents* acquire(Contents* c) {
    if (c != nullptr) count_up(&c->refs);
    return c;
  }
  static void release(Contents* c) {
    if (c != nullptr && count_down(&c->refs)) delete c;
  }

  TokenStream stream;
  RefCount refs = 1;
};

Group::Group(Delimiter delimiter, TokenStream stream)
    : delimiter_(delimiter),
      span_(Span::call_site()),
      stream_(new Contents(tolvane::move(stream))) {}

Group::Group(const Group& other)
    : host(other.host),
      delimiter_(other.delimiter_),
      span_(other.span_),
      stream_(Contents::acquire(other.stream_)) {}

// The reference changes hands without touching the count; clearing the source keeps its destructor
// from releasing it a second time.
Group::Group(Group&& other) noexcept
    : host(other.host), delimiter_(other.delimiter_), span_(other.span_), stream_(other.stream_) {
  other.stream_ = nullptr;
}

// The new contents are acquired before the old are released, so self-assignment cannot drop the
// count to zero. Releasing last also keeps `other` readable when it lives inside the old contents.
Group& Group::operator=(const Group& other) {
  Contents* old = stream_;
  host = other.host;
  delimiter_ = other.delimiter_;
  span_ = other.span_;
  stream_ = Contents::acquire(other.stream_);
  Contents::release(old);
  return *this;
}

Group& Group::operator=(Group&& other) noexcept {
  // Without this check, clearing `other.stream_` would clear this group's own pointer, and the
  // release below would then give up its contents.
  if (this == &other) return *this;
  Contents* old = stream_;
  host = other.host;
  delimiter_ = other.delimiter_;
  span_ = other.span_;
  stream_ = other.stream_;
  other.stream_ = nullptr;
  Contents::release(old);
  return *this;
}

Group::~Group() { Contents::release(stream_); }

// `stream_` stays null, which is how `contents()` and `stream()` tell that the trees are still
// with the host.
Group Group::from_host(Delimiter delimiter, Span span, HostRef ref) {
  Group g;
  g.delimiter_ = delimiter;
  g.span_ = span;
  g.host = ref;
  return g;
}

const TokenStream* Group::contents() const {
  return stream_ != nullptr ? &stream_->stream : nullptr;
}

TokenStream Group::stream() const {
  // Copies the list of pieces; groups nested in it share their contents through the count.
  if (stream_ != nullptr) return stream_->stream;
  if (host) return TokenStream::from_host(host);
  return TokenStream();
}

// The union's own constructor starts no member, so each constructor builds one in place. `kind_`
// must name that member from then on, because the destructor chooses by it.
TokenTree::TokenTree(Group g) : kind_(Kind::Group) { new (&u_.group) Group(tolvane::move(g)); }
TokenTree::TokenTree(Ident i) : kind_(Kind::Ident) { new (&u_.ident) Ident(tolvane::move(i)); }
TokenTree::TokenTree(Punct p) : kind_(Kind::Punct) { new (&u_.punct) Punct(tolvane::move(p)); }
TokenTree::TokenTree(Literal l) : kind_(Kind::Literal) {
  new (&u_.literal) Literal(tolvane::move(l));
}

// The special members each hold their own switch rather than sharing helpers: at -Og a helper
// is a call more for every tree copied, moved or destroyed.
TokenTree::TokenTree(const TokenTree& other) : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Group:
      new (&u_.group) Group(other.u_.group);
      break;
    case Kind::Ident:
      new (&u_.ident) Ident(other.u_.ident);
      break;
    case Kind::Punct:
      new (&u_.punct) Punct(other.u_.punct);
      break;
    case Kind::Literal:
      new (&u_.literal) Literal(other.u_.literal);
      break;
  }
}

// The source keeps its kind and a moved-from member that is still alive, so its destructor runs as
// usual.
TokenTree::TokenTree(TokenTree&& other) noexcept : kind_(other.kind_) {
  switch (kind_) {
    case Kind::Group:
      new (&u_.group) Group(tolvane::move(other.u_.group));
      break;
    case Kind::Ident:
      new (&u_.ident) Ident(tolvane::move(other.u_.ident));
      break;
    case Kind::Punct:
      new (&u_.punct) Punct(tolvane::move(other.u_.punct));
      break;
    case Kind::Literal:
      new (&u_.literal) Literal(tolvane::move(other.u_.literal));
      break;
  }
}

TokenTree& TokenTree::operator=(const TokenTree& other) {
  if (this == &other) return *this;
  // Copy first: `other` may live inside this tree's own group contents.
  TokenTree copy(other);
  return *this = tolvane::move(copy);
}

TokenTree& TokenTree::operator=(TokenTree&& other) noexcept {
  if (this == &other) return *this;
  // `other` may sit inside this tree's own group, which the destructor call below can free, so its
  // value is moved to a local first. The tree is then rebuilt in place, since its kind may change.
  TokenTree moved(tolvane::move(other));
  this->~TokenTree();
  new (this) TokenTree(tolvane::move(moved));
  return *this;
}

TokenTree::~TokenTree() {
  switch (kind_) {
    case Kind::Group:
      u_.group.~Group();
      break;
    case Kind::Ident:
      u_.ident.~Ident();
      break;
    case Kind::Punct:
      u_.punct.~Punct();
      break;
    case Kind::Literal:
      u_.literal.~Literal();
      break;
  }
}

Span TokenTree::span() const {
  switch (kind_) {
    case Kind::Group:
      return u_.group.span();
    case Kind::Ident:
      return u_.ident.span();
    case Kind::Punct:
      return u_.punct.span();
    case Kind::Literal:
      break;
  }
  return u_.literal.span();
}

void TokenTree::set_span(Span span) {
  switch (kind_) {
    case Kind::Group:
      u_.group.set_span(span);
      break;
    case Kind::Ident:
      u_.ident.set_span(span);
      break;
    case Kind::Punct:
      u_.punct.set_span(span);
      break;
    case Kind::Literal:
      u_.literal.set_span(span);
      break;
  }
}

const HostRef& TokenTree::host() const {
  switch (kind_) {
    case Kind::Group:
      return u_.group.host;
    case Kind::Ident:
      return u_.ident.host;
    case Kind::Punct:
      return u_.punct.host;
    case Kind::Literal:
      break;
  }
  return u_.literal.host;
}

bool TokenTree::is_ident(StrView text) const {
  const Ident* i = ident();
  return i != nullptr && i->to_string() == text;
}

bool TokenTree::is_punct(char32_t ch) const {
  const Punct* p = punct();
  return p != nullptr && p->as_char() == ch;
}

bool TokenTree::is_group(Delimiter d) const {
  const Group* g = group();
  return g != nullptr && g->delimiter() == d;
}

TokenStream::TokenStream(TokenTree tree) { pieces_.emplace_back(tolvane::move(tree)); }

TokenStream TokenStream::from_host(HostRef ref) {
  TokenStream s;
  // A zero handle adds no piece, so the result is a plain empty stream and no lookup is made on a
  // null host.
  if (ref) s.pieces_.emplace_back(ref);
  return s;
}

TokenStream::~TokenStream() {
  // Most streams hold no group with contents of its own: nothing then needs taking apart here.
  size_t i = 0;
  // Looks for the first top-level group that holds contents itself; host groups do not count,
  // having nothing here to free.
  for (; i < pieces_.size(); ++i) {
    const TokenTree* t = pieces_[i].tree();
    const Group* g = t != nullptr ? t->group() : nullptr;
    if (g != nullptr && g->stream_ != nullptr) break;
  }
  if (i == pieces_.size()) return;
  // Move the contents of nested groups into a flat work list before they are destroyed, so that
  // destruction never recurses into nested groups. Contents are taken apart only once their last
  // reference is in the list: a stream shared by two groups of this stream (or held elsewhere)
  // is merely released while another reference remains, and the last holder takes it apart.
  Vec<Group::Contents*> work;
  auto collect = [&work](Vec<Piece>& pieces) {
    for (Piece& p : pieces) {
      TokenTree* t = p.tree();
      if (t == nullptr) continue;
      Group* g = t->group();
      if (g != nullptr && g->stream_ != nullptr) {
        work.push_back(g->stream_);
        // The reference now belongs to the work list, so the group's own destructor will find null
        // and do nothing.
        g->stream_ = nullptr;
      }
    }
  };
  collect(pieces_);
  while (!work.empty()) {
    Group::Contents* c = work.back();
    work.pop_back();
    // With a count of one nobody else can reach the contents, so emptying their groups is unseen
    // elsewhere. If two groups share a block, the first reference popped sees 2 and is just
    // released, and the second sees 1 and takes it apart. The deletion that follows then finds no
    // nested contents and returns early.
    if (count_is_one(&c->refs)) collect(c->stream.pieces_);
    Group::Contents::release(c);
  }
}

bool TokenStream::is_empty() const {
  for (const Piece& p : pieces_) {
    const HostRef* r = p.host_ref();
    // A null reference means the piece is a tree. Host streams are asked in turn, since a lazy
    // piece may turn out to have no trees.
    if (r == nullptr || !r->host->is_empty(r->handle)) return false;
  }
  return true;
}

void TokenStream::extend(TokenStream other) {
  // An empty stream takes over the other's list whole, without moving pieces one by one.
  if (pieces_.empty()) {
    pieces_ = tolvane::move(other.pieces_);
    return;
  }
  pieces_.reserve(pieces_.size() + other.pieces_.size());
  for (Piece& p : other.pieces_) pieces_.push_back(tolvane::move(p));
  other.pieces_.clear();
}

TokenStream::Iter::Iter(TokenStream stream) : pieces_(tolvane::move(stream.pieces_)) {}

TokenStream::Iter::Iter(Iter&& other) noexcept = default;
TokenStream::Iter& TokenStream::Iter::operator=(Iter&& other) noexcept = default;
TokenStream::Iter::~Iter() = default;

TokenStream::Iter::Iter(const Group& group) {
  if (group.stream_ != nullptr) {
    // Copied, not moved: other groups may share these contents, and `take` moves trees out of the
    // iterator's own pieces.
    pieces_ = group.stream_->stream.pieces_;
  } else if (group.host) {
    open(group.host);
  }
}

// Replaces the current run, so the previous one must be used up first. `borrow` fills in the
// length and the handle of the remainder; if it returns null, the trees are copied into
// `resolved_` and no remainder is kept.
void TokenStream::Iter::open(const HostRef& ref) {
  resolved_.clear();
  resolved_pos_ = 0;
  tail_.host = ref.host;
  borrowed_ = ref.host->borrow(ref.handle, &borrowed_n_, &tail_.handle);
  if (borrowed_ == nullptr) {
    tail_.handle = 0;
    ref.host->append_trees(ref.handle, resolved_);
  }
}

Optional<TokenTree> TokenStream::Iter::next() {
  // `peek` must come first, as it opens the host stream that `take` then reads from.
  if (peek() == nullptr) return kNone;
  return take();
}

// Looks in the current run, then in its unread remainder, then at the next piece, looping past
// empty host streams. With pieces `a`, a host stream of `b c`, and `d`, it returns `a` at piece 0,
// steps past the reference before opening it, serves `b` and `c` from the run, and then reaches
// `d`.
const TokenTree* TokenStream::Iter::peek() {
  for (;;) {
    if (resolved_pos_ < run_size()) {
      return borrowed_ != nullptr ? &borrowed_[resolved_pos_] : &resolved_[resolved_pos_];
    }
    if (tail_.handle != 0) {
      // A copy is needed because `open` overwrites `tail_` while still reading its argument.
      HostRef rest = tail_;
      open(rest);
      continue;
    }
    if (piece_ >= pieces_.size()) return nullptr;
    Piece& p = pieces_[piece_];
    if (const TokenTree* t = p.tree()) return t;
    ++piece_;
    open(*p.host_ref());
  }
}

// Refuses while lent trees are left, which keeps the order intact. Call it before `peek`, which
// would open the remainder itself; once it is cleared here, walking goes on with the next piece.
bool TokenStream::Iter::take_tail(HostRef* rest) {
  if (tail_.handle == 0 || resolved_pos_ < run_size()) return false;
  *rest = tail_;
  tail_ = HostRef{};
  return true;
}

TokenTree TokenStream::Iter::take() {
  if (resolved_pos_ < run_size()) {
    // Lent trees belong to the host and must stay unchanged, so they are copied; those in
    // `resolved_` are the iterator's own and can be moved.
    if (borrowed_ != nullptr) return borrowed_[resolved_pos_++];
    return tolvane::move(resolved_[resolved_pos_++]);
  }
  return tolvane::move(*pieces_[piece_++].tree());
}

Vec<TokenTree> TokenStream::trees() const {
  Vec<TokenTree> out;
  // Counts a host stream as one tree, so the list may still grow while it is resolved.
  out.reserve(pieces_.size());
  for (const Piece& p : pieces_) {
    if (const TokenTree* t = p.tree()) {
      out.push_back(*t);
    } else {
      const HostRef* r = p.host_ref();
      r->host->append_trees(r->handle, out);
    }
  }
  return out;
}

Optional<TokenTree> TokenStream::last() const {
  // Walks backwards and resolves a host stream only when no later piece gave a tree. For `x`
  // followed by an empty host stream, the second piece yields nothing and the answer is `x`.
  for (size_t i = pieces_.size(); i > 0; --i) {
    const Piece& p = pieces_[i - 1];
    if (const TokenTree* t = p.tree()) return *t;
    const HostRef* r = p.host_ref();
    Vec<TokenTree> trees;
    r->host->append_trees(r->handle, trees);
    if (!trees.empty()) return tolvane::move(trees.back());
  }
  return kNone;
}

}  // namespace tolvane
