// The token model the plug-in is written against.
//
// Tokens are small values. A host (the rustc adapter, the source lexer, a test) builds them and
// reads them back. To let the rustc adapter avoid converting tokens it never needs to look at,
// every token may carry a host handle naming the host's own token, and a stream may hold a lazy
// reference to a whole host stream that is resolved only when someone iterates it.
#pragma once

#include <cstdint>

#include "base/base.h"

namespace tolvane {

// An opaque source location: an index whose meaning belongs to the host. Index 0 is the call
// site of the macro being expanded.
struct Span {
  uint32_t id = 0;

  static constexpr Span call_site() { return Span{0}; }
  friend constexpr bool operator==(Span a, Span b) { return a.id == b.id; }
  friend constexpr bool operator!=(Span a, Span b) { return a.id != b.id; }
};

enum class Delimiter : uint8_t { Parenthesis, Brace, Bracket, None };

enum class Spacing : uint8_t { Alone, Joint };

class TokenTree;
class TokenStream;

// A host's store of streams that it hands to the plug-in by handle instead of by value.
// Handles are nonzero; 0 means "no host token".
class HostStreams {
 public:
  virtual ~HostStreams() = default;
  // Appends the top-level trees of the host stream (or of the contents of the host group)
  // named by `handle` to `out`. A host that cannot resolve the handle appends nothing and
  // remembers the failure itself.
  virtual void append_trees(uint32_t handle, Vec<TokenTree>& out) const = 0;
  // Whether the stream named by `handle` has no trees; must agree with `append_trees`.
  virtual bool is_empty(uint32_t handle) const = 0;
  // The trees `append_trees` would append, lent in place: a host that keeps them unchanged for as
  // long as it lives returns the first and sets `*count`, so iterating copies only what is taken.
  // Null (the default) makes readers call `append_trees`. A host that handed the stream over in
  // parts lends the first part and sets `*rest` to a host stream of the trees after it, none of
  // which is an invisible group, so that a reader that only passes them on need not resolve
  // them; otherwise `*rest` is 0.
  virtual const TokenTree* borrow(uint32_t handle, size_t* count, uint32_t* rest) const {
    (void)handle;
    *count = 0;
    *rest = 0;
    return nullptr;
  }
};

// The identity of a token inside its host: which host and which of its tokens. Copying a
// token copies the reference; tokens made by the plug-in have none.
struct HostRef {
  const HostStreams* host = nullptr;
  uint32_t handle = 0;

  explicit operator bool() const { return handle != 0; }
};

// An identifier or keyword. Raw identifiers keep their `r#` prefix in the text.
class Ident {
 public:
  Ident(StrView text, Span span);

  const String& to_string() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }

  HostRef host;

 private:
  String text_;
  Span span_;
};

// One punctuation character; joint spacing glues it to the next punct.
class Punct {
 public:
  // A new punct has the call-site span.
  Punct(char32_t ch, Spacing spacing) : ch_(ch), spacing_(spacing) {}

  char32_t as_char() const { return ch_; }
  Spacing spacing() const { return spacing_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }

  HostRef host;

 private:
  char32_t ch_;
  Spacing spacing_;
  Span span_ = Span::call_site();
};

// A literal as its source text (`1.34`, `"a\"b"`, `b'x'`, `2025`).
class Literal {
 public:
  // Whatever `text` holds, it is taken as the literal's source text; hosts use this.
  static Literal from_source(StrView text, Span span);
  // A string literal whose value is exactly `value`, escaped as Rust requires, with the
  // call-site span.
  static Literal string(StrView value);

  const String& to_string() const { return text_; }
  Span span() const { return span_; }
  void set_span(Span span) { span_ = span; }

  HostRef host;

 private:
  Literal(String text, Span span) : text_(tolvane::move(text)), span_(span) {}
  String text_;
  Span span_;
};

// A delimited stream. Its contents are shared and immutable, so `stream()` is cheap; a group
// that came from a host resolves its contents through that host on first use.
class Group {
 public:
  // A new group has the call-site span.
  Group(Delimiter delimiter, TokenStream stream);
  // A group whose contents stay in the host until asked for.
  static Group from_host(Delimiter delimiter, Span span, HostRef ref);
  // Out of line, like TokenTree's: they share or release the contents.
  Group(const Group& other);
  Group(Group&& other) noexcept;
  Group& operator=(const Group& other);
  Group& operator=(Group&& other) noexcept;
  ~Group();

  Delimiter delimiter() const { return delimiter_; }
  // The contents, as a stream of their own (a lazy host reference for host groups).
  TokenStream stream() const;
  // The contents the group holds itself, to read without copying; null for a host group, whose
  // contents stay in the host (`stream()` reaches them).
  const TokenStream* contents() const;
  // The span of the whole group, delimiters included.
  Span span() const { return span_; }
  // Sets the opening, closing and whole span.
  void set_span(Span span) { span_ = span; }

  HostRef host;

 private:
  friend class TokenStream;
  // The shared contents with their reference count: intrusive rather than a shared_ptr, whose
  // templates every source that copies a group would otherwise instantiate.
  struct Contents;
  Group() = default;
  Delimiter delimiter_ = Delimiter::None;
  Span span_;
  Contents* stream_ = nullptr;
};

// One of the four kinds of token.
class TokenTree {
 public:
  static constexpr bool relocatable = true;

  enum class Kind : uint8_t { Group, Ident, Punct, Literal };

  TokenTree(Group g);
  TokenTree(Ident i);
  TokenTree(Punct p);
  TokenTree(Literal l);
  // Kept out of line: every translation unit copies and moves trees, and a tagged union's special
  // members would otherwise be compiled (and inlined) in each of them.
  TokenTree(const TokenTree& other);
  TokenTree(TokenTree&& other) noexcept;
  TokenTree& operator=(const TokenTree& other);
  TokenTree& operator=(TokenTree&& other) noexcept;
  ~TokenTree();

  Kind kind() const { return kind_; }
  // For a group, the span that covers it whole.
  Span span() const;
  void set_span(Span span);
  const HostRef& host() const;

  const Group* group() const { return kind_ == Kind::Group ? &u_.group : nullptr; }
  const Ident* ident() const { return kind_ == Kind::Ident ? &u_.ident : nullptr; }
  const Punct* punct() const { return kind_ == Kind::Punct ? &u_.punct : nullptr; }
  const Literal* literal() const { return kind_ == Kind::Literal ? &u_.literal : nullptr; }
  Group* group() { return kind_ == Kind::Group ? &u_.group : nullptr; }

  // Whether this is an identifier with exactly this text.
  bool is_ident(StrView text) const;
  // Whether this is a punct with this character.
  bool is_punct(char32_t ch) const;
  // Whether this is a group with this delimiter.
  bool is_group(Delimiter d) const;

 private:
  // A hand-written tagged union rather than std::variant: the same layout, without the
  // variant machinery instantiated in every source that touches a tree.
  union Storage {
    Storage() {}
    ~Storage() {}
    Group group;
    Ident ident;
    Punct punct;
    Literal literal;
  };
  Kind kind_;
  Storage u_;
};

// An ordered, possibly empty sequence of trees. Internally a list of pieces, each a tree or a
// lazy reference to a whole host stream; iteration resolves references as it reaches them, so
// callers only ever see trees.
class TokenStream {
 public:
  static constexpr bool relocatable = true;

  // A tree, or a lazy reference to a whole host stream.
  class Piece {
   public:
    static constexpr bool relocatable = true;

    Piece(TokenTree&& tree) : tree_(tolvane::move(tree)) {}
    Piece(const TokenTree& tree) : tree_(tree) {}
    Piece(HostRef ref) : ref_(ref) {}
    TokenTree* tree() { return tree_ ? &*tree_ : nullptr; }
    const TokenTree* tree() const { return tree_ ? &*tree_ : nullptr; }
    // The host stream, for a piece that is not a tree.
    const HostRef* host_ref() const { return tree_ ? nullptr : &ref_; }

   private:
    Optional<TokenTree> tree_;
    HostRef ref_;
  };

  TokenStream() = default;
  explicit TokenStream(TokenTree tree);
  // A stream that stands for the host stream `ref` without resolving it.
  static TokenStream from_host(HostRef ref);
  template <class It>
  static TokenStream from_iter(It begin, It end) {
    TokenStream s;
    for (; begin != end; ++begin) s.push(*begin);
    return s;
  }

  TokenStream(const TokenStream&) = default;
  TokenStream& operator=(const TokenStream&) = default;
  TokenStream(TokenStream&&) noexcept = default;
  TokenStream& operator=(TokenStream&&) noexcept = default;
  // Takes nested groups apart iteratively, so arbitrarily deep streams do not exhaust the stack.
  ~TokenStream();

  bool is_empty() const;
  void push(TokenTree&& tree) { pieces_.emplace_back(tolvane::move(tree)); }
  void push(const TokenTree& tree) { pieces_.emplace_back(tree); }
  // Appends every tree of `other`, in order; lazy host references stay lazy.
  void extend(TokenStream other);
  // Appends the host stream `ref` unresolved: `extend(from_host(ref))` without a stream between.
  void extend_host(HostRef ref) {
    if (ref) pieces_.emplace_back(ref);
  }
  // Room for `n` pieces (trees or host streams) in all, so that pushing up to them moves none.
  void reserve(size_t n) { pieces_.reserve(n); }

  // The consuming iterator over the top-level trees.
  class Iter {
   public:
    static constexpr bool relocatable = true;

    Iter() = default;
    explicit Iter(TokenStream stream);
    // Over a copy of `group`'s contents: what `group.stream().into_iter()` gives, without
    // making the stream first (a host group's trees come straight from its host).
    explicit Iter(const Group& group);
    // Out of line, as the stream's own: each source that walks a stream would compile them.
    Iter(Iter&& other) noexcept;
    Iter& operator=(Iter&& other) noexcept;
    ~Iter();
    Optional<TokenTree> next();
    // The tree the next `next()` returns, in place; null at the end. Valid until the iterator
    // is next used.
    const TokenTree* peek();
    // Passes over the tree `peek()` just returned, which must not have been null.
    void skip() {
      if (resolved_pos_ < run_size()) {
        ++resolved_pos_;
      } else {
        ++piece_;
      }
    }
    // The tree `peek()` just returned, which must not have been null, moved out (or copied, if
    // a host lends it), and passed over.
    TokenTree take();
    // When the trees a host lent are all passed over and the host holds the rest of that stream
    // unread (the `rest` of `HostStreams::borrow`), that rest, passed over without being
    // resolved.
    bool take_tail(HostRef* rest);

   private:
    size_t run_size() const { return borrowed_ != nullptr ? borrowed_n_ : resolved_.size(); }
    // Starts on the trees of a host stream: lent by the host if it can, else copied.
    void open(const HostRef& ref);

    Vec<Piece> pieces_;
    size_t piece_ = 0;
    // The trees of the host stream being walked, at `resolved_pos_`: lent (`borrowed_`) or
    // copied into `resolved_`.
    Vec<TokenTree> resolved_;
    const TokenTree* borrowed_ = nullptr;
    size_t borrowed_n_ = 0;
    size_t resolved_pos_ = 0;
    // What follows the lent trees in the same host stream, unread (handle 0: nothing).
    HostRef tail_;
  };
  Iter into_iter() && { return Iter(tolvane::move(*this)); }
  // The top-level trees as a list, resolving host references.
  Vec<TokenTree> trees() const;
  Optional<TokenTree> last() const;

  // For hosts emitting a stream: the pieces as they are, host references unresolved.
  const Vec<Piece>& pieces() const { return pieces_; }

 private:
  Vec<Piece> pieces_;
};

// A test and tool rendering of a stream: trees separated by single spaces, groups with their
// delimiters, invisible groups as `« … »`. With `spans`, every token is followed by `@<span id>`.
String dump(const TokenStream& stream, bool spans = false);

}  // namespace tolvane
