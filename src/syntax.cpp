/*
 * Lays a nested token stream out as one flat array and sorts identifiers by a table of Rust's
 * words. flatten turns a group into an Open and a Close token that hold each other's index, and
 * has identifiers looked up by word_of on the way; the predicates at the end read the flags of the
 * word found. Tokens and origins point into trees that the host lends or `out.owned` holds, so
 * those must outlive them.
 */
#include "src/syntax.h"

namespace tolvane::syntax {

namespace {

struct Run {
  const TokenTree* p = nullptr;
  size_t n = 0;
};

// The trees of a stream in place: lent by the host when it lends them whole, else copied into
// `owned`.
Run trees_of(const TokenStream& stream, Vec<Vec<TokenTree>>& owned) {
  const Vec<TokenStream::Piece>& pieces = stream.pieces();
  // Only a stream that is a single host piece can be lent, since several pieces need not lie in
  // one run of memory. A nonzero `rest` means a partial loan, which is given up for a copy.
  if (pieces.size() == 1 && pieces[0].host_ref() != nullptr) {
    const HostRef& ref = *pieces[0].host_ref();
    size_t count = 0;
    uint32_t rest = 0;
    const TokenTree* lent = ref.host->borrow(ref.handle, &count, &rest);
    if (lent != nullptr && rest == 0) return Run{lent, count};
  }
  // Runs handed out earlier keep pointing into the inner Vecs, so `owned` may grow only by moving
  // those, not by copying their trees.
  owned.push_back(stream.trees());
  return Run{owned.back().data(), owned.back().size()};
}

Run contents_of(const Group& g, Vec<Vec<TokenTree>>& owned) {
  if (g.contents() == nullptr && g.host) {
    size_t count = 0;
    uint32_t rest = 0;
    const TokenTree* lent = g.host.host->borrow(g.host.handle, &count, &rest);
    if (lent != nullptr && rest == 0) return Run{lent, count};
  }
  return trees_of(g.stream(), owned);
}

// Leaves `key` alone, so the lifetime `'static` is not looked up as the word `static`.
void set_word(Token& t, StrView w) {
  t.text = w.data();
  t.n = static_cast<uint32_t>(w.size());
}

// The length of the longest of the grammar's words, `macro_rules`.
constexpr size_t kLongest = 11;

TOLVANE_ALWAYS_INLINE void set_ident(Token& t, StrView w) {
  t.text = w.data();
  t.n = static_cast<uint32_t>(w.size());
  // An identifier of a length no word has is none of them, without a call.
  t.key = t.n >= 2 && t.n <= kLongest ? word_of(w) : Word::None;
}

// Serves both ends: flatten copies it to the Close token, so a closing parenthesis also has `(`.
// An invisible group has 0.
char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return '(';
    case Delimiter::Bracket:
      return '[';
    case Delimiter::Brace:
      return '{';
    case Delimiter::None:
      break;
  }
  return 0;
}

struct Level {
  Run run;
  size_t next = 0;
  uint32_t open = 0;
};

}  // namespace

// Into an empty `out`, `f(a)` goes as f, Open, a, Close, with 3 in the Open's `n` and 1 in the
// Close's. `origin` grows in step with `tokens` and has null for a Close. The stack is explicit,
// so deep nesting costs heap and not call depth.
void flatten(const TokenStream& stream, Trees& out) {
  Vec<Level> stack;
  stack.push_back(Level{trees_of(stream, out.owned), 0, 0});
  for (;;) {
    Level& level = stack.back();
    if (level.next == level.run.n) {
      if (stack.size() == 1) return;
      const uint32_t open = level.open;
      stack.pop_back();
      Token close;
      close.kind = Kind::Close;
      close.ch = out.tokens[open].ch;
      close.n = open;
      out.tokens[open].n = static_cast<uint32_t>(out.tokens.size());
      out.tokens.push_back(close);
      out.origin.push_back(nullptr);
      continue;
    }
    const TokenTree& tree = level.run.p[level.next++];
    Token t;
    out.origin.push_back(&tree);
    switch (tree.kind()) {
      case TokenTree::Kind::Group: {
        const Group& g = *tree.group();
        t.kind = Kind::Open;
        t.ch = open_char(g.delimiter());
        const uint32_t open = static_cast<uint32_t>(out.tokens.size());
        out.tokens.push_back(t);
        Run inner = contents_of(g, out.owned);
        stack.push_back(Level{inner, 0, open});
        // The push may have moved the stack, so `level` must not be used after it; the Open token
        // is already stored.
        continue;
      }
      case TokenTree::Kind::Ident:
        t.kind = Kind::Ident;
        set_ident(t, tree.ident()->to_string());
        break;
      case TokenTree::Kind::Literal:
        t.kind = Kind::Literal;
        break;
      case TokenTree::Kind::Punct: {
        const Punct& p = *tree.punct();
        // A plain cast would turn U+0121 into `!`, so what lies beyond ASCII becomes one filler
        // character.
        t.ch = p.as_char() < 0x80 ? static_cast<char>(p.as_char()) : '\x7f';
        t.flag = p.spacing() == Spacing::Joint;
        // A joint `'` and the identifier after it make one token, whose `text` lacks the quote and
        // whose origin is the quote's tree.
        if (t.ch == '\'' && t.flag && level.next < level.run.n &&
            level.run.p[level.next].ident() != nullptr) {
          t.kind = Kind::Lifetime;
          set_word(t, level.run.p[level.next].ident()->to_string());
          ++level.next;
        }
        break;
      }
    }
    out.tokens.push_back(t);
  }
}

namespace {

// Flags combine. A word with kItem but no kKeyword, such as `union`, is a keyword only in context.
enum : uint8_t { kKeyword = 1, kItem = 2, kExpression = 4 };

struct Entry {
  StrView text;
  uint8_t is;
};

// Every Word but None, in its order, which is by length.
constexpr Entry kWords[] = {
    {"as", kKeyword},
    {"do", kKeyword | kExpression},
    {"fn", kKeyword | kItem},
    {"if", kKeyword | kExpression},
    {"in", kKeyword},
    {"box", kKeyword | kExpression},
    {"dyn", kKeyword},
    {"for", kKeyword | kExpression},
    {"gen", 0},
    {"let", kKeyword},
    {"mod", kKeyword | kItem},
    {"mut", kKeyword},
    {"pub", kKeyword | kItem},
    {"raw", 0},
    {"ref", kKeyword},
    {"try", kKeyword | kExpression},
    {"use", kKeyword | kItem},
    {"auto", kItem},
    {"else", kKeyword},
    {"enum", kKeyword | kItem},
    {"impl", kKeyword | kItem},
    {"loop", kKeyword | kExpression},
    {"move", kKeyword | kExpression},
    {"priv", kKeyword},
    {"safe", kItem},
    {"self", kKeyword},
    {"Self", kKeyword},
    {"true", kKeyword | kExpression},
    {"type", kKeyword | kItem},
    {"async", kKeyword | kItem},
    {"await", kKeyword},
    {"break", kKeyword | kExpression},
    {"const", kKeyword | kItem},
    {"crate", kKeyword},
    {"false", kKeyword | kExpression},
    {"final", kKeyword},
    {"macro", kKeyword | kItem},
    {"match", kKeyword | kExpression},
    {"super", kKeyword},
    {"trait", kKeyword | kItem},
    {"union", kItem},
    {"where", kKeyword},
    {"while", kKeyword | kExpression},
    {"yield", kKeyword | kExpression},
    {"become", kKeyword | kExpression},
    {"$crate", 0},
    {"extern", kKeyword | kItem},
    {"return", kKeyword | kExpression},
    {"static", kKeyword | kItem},
    {"struct", kKeyword | kItem},
    {"typeof", kKeyword},
    {"unsafe", kKeyword | kItem},
    {"default", kItem},
    {"unsized", kKeyword},
    {"virtual", kKeyword},
    {"abstract", kKeyword},
    {"continue", kKeyword | kExpression},
    {"override", kKeyword},
    {"macro_rules", kItem},
};

constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
// A Word's value is its index in kWords plus one, None being 0, so a new row must stand where its
// enumerator does.
static_assert(kCount == static_cast<size_t>(Word::MacroRules), "a table entry for every Word");
static_assert(kWords[kCount - 1].text.size() == kLongest, "the longest word last");

// For each length, the index in kWords of its first word of that length or longer.
struct Starts {
  // One slot past the longest length, so that at[n + 1] exists for n = 11. Five words have two
  // letters, so at[2] is 0 and at[3] is 5; lengths 9 and 10 give empty ranges.
  uint8_t at[kLongest + 2] = {};
};

constexpr Starts starts() {
  Starts s;
  size_t i = 0;
  for (size_t len = 0; len <= kLongest + 1; ++len) {
    while (i < kCount && kWords[i].text.size() < len) ++i;
    s.at[len] = static_cast<uint8_t>(i);
  }
  return s;
}

constexpr Starts kStarts = starts();

uint8_t what(Word w) { return w == Word::None ? 0 : kWords[static_cast<size_t>(w) - 1].is; }

}  // namespace

Word word_of(StrView w) {
  const size_t n = w.size();
  if (n < 2 || n > kLongest) return Word::None;
  const char* p = w.data();
  // Only words of the same length are compared: `r#fn` has four characters and is never held
  // against `fn`.
  for (size_t i = kStarts.at[n]; i < kStarts.at[n + 1]; ++i) {
    const char* k = kWords[i].text.data();
    size_t j = 0;
    while (j < n && k[j] == p[j]) ++j;
    if (j == n) return static_cast<Word>(i + 1);
  }
  return Word::None;
}

bool is_keyword(Word w) { return (what(w) & kKeyword) != 0; }

// True also for `unsafe`, `const` and `async`, which can open a block too; statement::classify
// looks at the next token for these.
bool may_start_item(Word w) { return (what(w) & kItem) != 0; }

// False does not rule an expression out: `self` lacks the flag, and statement::classify gets to it
// as a path.
bool starts_expression(Word w) { return (what(w) & kExpression) != 0; }

}  // namespace tolvane::syntax
