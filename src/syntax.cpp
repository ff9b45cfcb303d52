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
  if (pieces.size() == 1 && pieces[0].host_ref() != nullptr) {
    const HostRef& ref = *pieces[0].host_ref();
    size_t count = 0;
    uint32_t rest = 0;
    const TokenTree* lent = ref.host->borrow(ref.handle, &count, &rest);
    if (lent != nullptr && rest == 0) return Run{lent, count};
  }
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

void set_word(Token& t, StrView w) {
  t.text = w.data();
  t.n = static_cast<uint32_t>(w.size());
}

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
        continue;
      }
      case TokenTree::Kind::Ident:
        t.kind = Kind::Ident;
        set_word(t, tree.ident()->to_string());
        break;
      case TokenTree::Kind::Literal:
        t.kind = Kind::Literal;
        break;
      case TokenTree::Kind::Punct: {
        const Punct& p = *tree.punct();
        t.ch = p.as_char() < 0x80 ? static_cast<char>(p.as_char()) : '\x7f';
        t.flag = p.spacing() == Spacing::Joint;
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

bool one_of(StrView w, std::initializer_list<StrView> words) {
  for (StrView k : words) {
    if (w == k) return true;
  }
  return false;
}

}  // namespace

bool is_keyword(StrView w) {
  return one_of(
      w,
      {"as",    "break",  "const",    "continue", "crate",  "else", "enum",  "extern", "false",
       "fn",    "for",    "if",       "impl",     "in",     "let",  "loop",  "match",  "mod",
       "move",  "mut",    "pub",      "ref",      "return", "self", "Self",  "static", "struct",
       "super", "trait",  "true",     "type",     "unsafe", "use",  "where", "while",  "async",
       "await", "dyn",    "abstract", "become",   "box",    "do",   "final", "macro",  "override",
       "priv",  "typeof", "unsized",  "virtual",  "yield",  "try"});
}

bool may_start_item(StrView w) {
  return one_of(w, {"pub",   "fn",      "struct", "enum",  "union",       "trait", "impl",
                    "mod",   "use",     "extern", "const", "static",      "type",  "unsafe",
                    "async", "default", "auto",   "safe",  "macro_rules", "macro"});
}

bool starts_expression(StrView w) {
  return one_of(w, {"if", "match", "loop", "while", "for", "return", "break", "continue", "move",
                    "yield", "box", "do", "try", "become", "true", "false"});
}

}  // namespace tolvane::syntax
