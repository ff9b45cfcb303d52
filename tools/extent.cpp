#include "tools/extent.h"

#include <algorithm>
#include <optional>

namespace tolvane::extent {

namespace {

using lexer::Token;

constexpr uint32_t kNone = UINT32_MAX;

// Words that open a block of their own, so that a `{` after them, or in an expression that
// holds them, is not the body the grammar would look for.
constexpr std::string_view kBlockWords[] = {
    "unsafe", "async", "const", "loop",  "if",       "match", "while", "for",   "move",
    "static", "try",   "gen",   "yield", "continue", "break", "do",    "return"};

bool is_block_word(std::string_view w) {
  return std::find(std::begin(kBlockWords), std::end(kBlockWords), w) != std::end(kBlockWords);
}

class Reader {
 public:
  Reader(std::string_view s, const std::vector<Token>& t, std::vector<Element>& out,
         std::vector<Place>& places)
      : s_(s), t_(t), out_(out), places_(places) {}

  void run() {
    work_.push_back({0, uint32_t(t_.size()), Place::Items});
    while (!work_.empty()) {
      Work w = work_.back();
      work_.pop_back();
      switch (w.place) {
        case Place::Items:
        case Place::Statements:
        case Place::Transcriber:
          statements(w.begin, w.end, w.place);
          break;
        case Place::Fields:
        case Place::TupleFields:
          fields(w.begin, w.end, w.place == Place::Fields);
          break;
        case Place::Variants:
          variants(w.begin, w.end);
          break;
        case Place::Arms:
          arms(w.begin, w.end);
          break;
        case Place::Rules:
          rules(w.begin, w.end);
          break;
        case Place::Matcher:
          for (uint32_t k = w.begin; k < w.end; ++k) {
            if (t_[k].kind == Token::Open) {
              push(k, Place::Matcher);
              k = t_[k].partner;
            }
          }
          break;
        case Place::Unknown:
          break;
      }
    }
  }

 private:
  struct Work {
    uint32_t begin;
    uint32_t end;
    Place place;
  };

  void push(uint32_t open, Place p) {
    places_[open] = p;
    work_.push_back({open + 1, t_[open].partner, p});
  }

  bool punct(uint32_t i, char c) const {
    return i < t_.size() && t_[i].kind == Token::Punct && t_[i].ch == c;
  }
  // `a` joint with `b` after it, as in `->` and `=>`.
  bool pair(uint32_t i, char a, char b) const {
    return punct(i, a) && t_[i].flag && punct(i + 1, b);
  }
  bool open(uint32_t i, char c) const {
    return i < t_.size() && t_[i].kind == Token::Open && t_[i].ch == c;
  }
  std::string_view word(uint32_t i) const {
    if (i >= t_.size() || t_[i].kind != Token::Ident) return {};
    return s_.substr(t_[i].begin, t_[i].end - t_[i].begin);
  }
  bool ident(uint32_t i, std::string_view w) const { return word(i) == w; }

  // The index after the outer attributes and doc comments from `i`.
  uint32_t after_attributes(uint32_t i, uint32_t end) const {
    while (i < end) {
      if (t_[i].kind == Token::Doc && !t_[i].flag) {
        ++i;
      } else if (punct(i, '#') && open(i + 1, '[')) {
        i = t_[i + 1].partner + 1;
      } else {
        break;
      }
    }
    return i;
  }
  // The index after the inner attributes and doc comments from `i`.
  uint32_t after_inner(uint32_t i, uint32_t end) const {
    while (i < end) {
      if (t_[i].kind == Token::Doc && t_[i].flag) {
        ++i;
      } else if (punct(i, '#') && punct(i + 1, '!') && open(i + 2, '[')) {
        i = t_[i + 2].partner + 1;
      } else {
        break;
      }
    }
    return i;
  }

  // The first `;` from `i` outside any group, when no `$` comes first.
  std::optional<uint32_t> semicolon(uint32_t i, uint32_t end) const {
    for (uint32_t k = i; k < end; ++k) {
      if (t_[k].kind == Token::Open) {
        k = t_[k].partner;
      } else if (punct(k, ';')) {
        return k;
      } else if (punct(k, '$')) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // The end of a signature (generics, parameters, return type, bounds, where-clause) from `i`:
  // the first `{` or `;` outside any group and outside angle brackets, which in types and
  // bounds only ever pair up (a const argument with operators is in braces). `paren` gets the
  // first parenthesis outside angle brackets.
  std::optional<uint32_t> signature_end(uint32_t i, uint32_t end, uint32_t* paren) const {
    int depth = 0;
    for (uint32_t k = i; k < end; ++k) {
      const Token& tok = t_[k];
      if (tok.kind == Token::Open) {
        if (depth == 0 && tok.ch == '{') return k;
        if (depth == 0 && tok.ch == '(' && paren != nullptr && *paren == kNone) *paren = k;
        k = tok.partner;
      } else if (tok.kind == Token::Punct) {
        if (tok.ch == '$') return std::nullopt;
        if (tok.ch == ';') return depth == 0 ? std::optional<uint32_t>(k) : std::nullopt;
        if (tok.ch == '<') ++depth;
        if (tok.ch == '>' && !(k > i && (pair(k - 1, '-', '>') || pair(k - 1, '=', '>')))) {
          if (--depth < 0) return std::nullopt;
        }
      }
    }
    return std::nullopt;
  }

  // The last token of the item whose own tokens (after its attributes) start at `j`, with the
  // places of its bodies queued; nothing when the shape is not one the grammar makes certain.
  std::optional<uint32_t> item(uint32_t j, uint32_t end) {
    if (ident(j, "pub")) {
      ++j;
      if (open(j, '(')) j = t_[j].partner + 1;
    }
    std::string_view w = word(j);
    if (w == "use" || (w == "extern" && ident(j + 1, "crate"))) return semicolon(j, end);
    if (w == "static" && (ident(j + 1, "mut") || punct(j + 2, ':'))) return semicolon(j, end);
    if (w == "const" && !word(j + 1).empty() && punct(j + 2, ':')) return semicolon(j, end);
    bool external = false;
    for (;;) {
      std::string_view q = word(j);
      if (q == "const" || q == "async" || q == "unsafe" || q == "safe" || q == "default" ||
          q == "auto") {
        ++j;
        external = false;
      } else if (q == "extern") {
        ++j;
        if (j < end && t_[j].kind == Token::Literal) ++j;
        external = true;
      } else {
        break;
      }
    }
    w = word(j);
    if (external && open(j, '{')) {
      push(j, Place::Items);
      return t_[j].partner;
    }
    uint32_t paren = kNone;
    auto body = [&](uint32_t from, Place place) -> std::optional<uint32_t> {
      std::optional<uint32_t> e = signature_end(from, end, &paren);
      if (!e) return std::nullopt;
      if (punct(*e, ';')) return e;
      push(*e, place);
      return t_[*e].partner;
    };
    if (w == "fn" && !word(j + 1).empty()) return body(j + 2, Place::Statements);
    if (w == "impl") {
      std::optional<uint32_t> e = signature_end(j + 1, end, nullptr);
      if (!e || !open(*e, '{')) return std::nullopt;
      push(*e, Place::Items);
      return t_[*e].partner;
    }
    if (w == "trait" && !word(j + 1).empty()) return body(j + 2, Place::Items);
    if (w == "type" && !word(j + 1).empty()) {
      std::optional<uint32_t> e = signature_end(j + 2, end, nullptr);
      return e && punct(*e, ';') ? e : std::nullopt;
    }
    if ((w == "struct" || w == "union" || w == "enum") && !word(j + 1).empty()) {
      // `union` is a word of its own only before a name and then generics, a where-clause or
      // the fields.
      if (w == "union" && !(punct(j + 2, '<') || open(j + 2, '{') || ident(j + 2, "where"))) {
        return std::nullopt;
      }
      std::optional<uint32_t> e = signature_end(j + 2, end, &paren);
      if (!e) return std::nullopt;
      if (open(*e, '{')) {
        push(*e, w == "enum" ? Place::Variants : Place::Fields);
        return t_[*e].partner;
      }
      if (w != "struct") return std::nullopt;
      // The fields of a tuple struct come before its where-clause.
      bool tuple = paren != kNone;
      for (uint32_t q = j + 2; tuple && q < paren; ++q) tuple = !ident(q, "where");
      if (tuple) push(paren, Place::TupleFields);
      return e;
    }
    if (w == "mod" && !word(j + 1).empty()) {
      if (punct(j + 2, ';')) return j + 2;
      if (!open(j + 2, '{')) return std::nullopt;
      push(j + 2, Place::Items);
      return t_[j + 2].partner;
    }
    if (w == "macro_rules" && punct(j + 1, '!') && !word(j + 2).empty()) {
      uint32_t g = j + 3;
      if (open(g, '{')) {
        push(g, Place::Rules);
        return t_[g].partner;
      }
      if ((open(g, '(') || open(g, '[')) && punct(t_[g].partner + 1, ';')) {
        push(g, Place::Rules);
        return t_[g].partner + 1;
      }
      return std::nullopt;
    }
    // A macro invocation: a path, `!` and its arguments, which stay unknown.
    uint32_t k = j;
    if (pair(k, ':', ':')) k += 2;
    for (;;) {
      if (word(k).empty() || is_block_word(word(k))) return std::nullopt;
      ++k;
      if (!pair(k, ':', ':')) break;
      k += 2;
    }
    if (!punct(k, '!') || k + 1 >= end || t_[k + 1].kind != Token::Open) return std::nullopt;
    uint32_t close = t_[k + 1].partner;
    if (t_[k + 1].ch == '{') return close;
    if (punct(close + 1, ';')) return close + 1;
    return std::nullopt;
  }

  void record(uint32_t first, uint32_t start, uint32_t last, Kind kind) {
    if (start > first) out_.push_back({first, start, last, kind});
  }

  // Items, or statements: each after a `;`, after a closing brace or at the start, with its
  // outer attributes. What is neither an item nor a `let` is passed over token by token, its
  // blocks and `match` bodies found on the way.
  void statements(uint32_t begin, uint32_t end, Place place) {
    uint32_t k = after_inner(begin, end);
    bool boundary = true;
    while (k < end) {
      if (boundary) {
        uint32_t start = after_attributes(k, end);
        if (start >= end) return;
        std::optional<uint32_t> last;
        bool let = place != Place::Items && ident(start, "let");
        last = let ? semicolon(start, end) : item(start, end);
        if (last) {
          record(k, start, *last, let ? Kind::Let : Kind::Item);
          if (let) expression(start + 1, *last);
          k = *last + 1;
          continue;
        }
        k = start;
      }
      boundary = false;
      if (t_[k].kind == Token::Open) {
        if (place != Place::Items) block(k, begin);
        boundary = t_[k].ch == '{';
        k = t_[k].partner + 1;
        continue;
      }
      if (punct(k, ';')) boundary = true;
      if (place != Place::Items) header(k, end);
      ++k;
    }
  }

  // The groups of an expression: blocks and `match` bodies.
  void expression(uint32_t begin, uint32_t end) {
    for (uint32_t k = begin; k < end; ++k) {
      if (t_[k].kind == Token::Open) {
        block(k, begin);
        k = t_[k].partner;
      } else {
        header(k, end);
      }
    }
  }

  // A `{` in code is a block after the start, `;`, `}`, an operator or a word that opens one;
  // after a path it may be a struct expression, after `!` a macro's arguments.
  void block(uint32_t k, uint32_t begin) {
    if (!open(k, '{') || places_[k] != Place::Unknown) return;
    bool is_block = k == begin;
    if (!is_block) {
      const Token& prev = t_[k - 1];
      std::string_view w = word(k - 1);
      is_block = (prev.kind == Token::Close && prev.ch == '}') ||
                 (prev.kind == Token::Punct && prev.ch != '!' && prev.ch != '>' && prev.ch != '$' &&
                  prev.ch != '?' && prev.ch != '#') ||
                 w == "else" || w == "loop" || w == "unsafe" || w == "async" || w == "move" ||
                 w == "try" || w == "const";
    }
    if (is_block) push(k, Place::Statements);
  }

  // After `match`, `if`, `while` or `for`: the first `{` is the body, where the tokens before
  // it hold no block, closure or label and the one just before ends an operand.
  void header(uint32_t k, uint32_t end) {
    std::string_view w = word(k);
    if (w != "match" && w != "if" && w != "while" && w != "for") return;
    for (uint32_t q = k + 1; q < end; ++q) {
      const Token& tok = t_[q];
      if (tok.kind == Token::Open) {
        if (tok.ch != '{') {
          q = tok.partner;
          continue;
        }
        const Token& prev = t_[q - 1];
        bool operand = prev.kind == Token::Ident || prev.kind == Token::Literal ||
                       (prev.kind == Token::Close && prev.ch != '}') || punct(q - 1, '?');
        if (q == k + 1 || !operand || is_block_word(word(q - 1))) return;
        if (places_[q] == Place::Unknown) push(q, w == "match" ? Place::Arms : Place::Statements);
        return;
      }
      if (tok.kind == Token::Ident && is_block_word(word(q))) return;
      if (tok.kind == Token::Lifetime || tok.kind == Token::Doc || tok.kind == Token::Close) {
        return;
      }
      if (punct(q, '$')) return;
      if (punct(q, '|')) {
        if (!pair(q, '|', '|')) return;
        ++q;
      }
    }
  }

  // A type up to the `,` that ends it, outside angle brackets; nothing on a default value or a
  // `$`.
  std::optional<uint32_t> type_end(uint32_t q, uint32_t end) const {
    int depth = 0;
    for (; q < end; ++q) {
      const Token& tok = t_[q];
      if (tok.kind == Token::Open) {
        q = tok.partner;
      } else if (tok.kind == Token::Punct) {
        if (tok.ch == '$' || tok.ch == ';') return std::nullopt;
        if (depth == 0 && (tok.ch == ',' || tok.ch == '=')) {
          return tok.ch == ',' ? std::optional<uint32_t>(q) : std::nullopt;
        }
        if (tok.ch == '<') ++depth;
        if (tok.ch == '>' && !pair(q - 1, '-', '>') && --depth < 0) return std::nullopt;
      }
    }
    return end;
  }

  uint32_t after_visibility(uint32_t q) const {
    if (!ident(q, "pub")) return q;
    ++q;
    return open(q, '(') ? t_[q].partner + 1 : q;
  }

  void fields(uint32_t begin, uint32_t end, bool named) {
    uint32_t k = begin;
    while (k < end) {
      uint32_t start = after_attributes(k, end);
      if (start >= end) return;
      uint32_t q = after_visibility(start);
      if (named) {
        if (word(q).empty() || !punct(q + 1, ':') || pair(q + 1, ':', ':')) return;
        q += 2;
      }
      std::optional<uint32_t> last = type_end(q, end);
      if (!last || *last == q) return;
      if (*last == end) --*last;
      record(k, start, *last, Kind::Field);
      k = *last + 1;
    }
  }

  void variants(uint32_t begin, uint32_t end) {
    uint32_t k = begin;
    while (k < end) {
      uint32_t start = after_attributes(k, end);
      if (start >= end) return;
      uint32_t q = after_visibility(start);
      if (word(q).empty()) return;
      ++q;
      if (open(q, '(') || open(q, '{')) {
        push(q, open(q, '(') ? Place::TupleFields : Place::Fields);
        q = t_[q].partner + 1;
      }
      if (punct(q, '=')) {
        for (++q; q < end && !punct(q, ','); ++q) {
          if (t_[q].kind == Token::Open) {
            q = t_[q].partner;
          } else if (punct(q, '$') || punct(q, '<') || punct(q, '|')) {
            return;
          }
        }
      }
      if (q < end && !punct(q, ',')) return;
      uint32_t last = q < end ? q : q - 1;
      record(k, start, last, Kind::Variant);
      k = last + 1;
    }
  }

  void arms(uint32_t begin, uint32_t end) {
    uint32_t k = begin;
    while (k < end) {
      uint32_t start = after_attributes(k, end);
      if (start >= end) return;
      uint32_t q = start;
      while (q < end && !pair(q, '=', '>')) {
        if (punct(q, '$')) return;
        if (t_[q].kind == Token::Open) q = t_[q].partner;
        ++q;
      }
      uint32_t body = q + 2;
      if (body >= end) return;
      uint32_t last;
      if (open(body, '{')) {
        // A block ends the arm, unless a method call or `?` goes on from it.
        last = t_[body].partner;
        if (punct(last + 1, '.') || punct(last + 1, '?')) return;
        push(body, Place::Statements);
        if (punct(last + 1, ',')) ++last;
      } else {
        for (q = body; q < end && !punct(q, ','); ++q) {
          const Token& tok = t_[q];
          if (tok.kind == Token::Open) {
            if (tok.ch == '{') return;
            q = tok.partner;
          } else if (punct(q, '$') || punct(q, '<') || punct(q, '|') || is_block_word(word(q))) {
            return;
          }
        }
        last = q < end ? q : q - 1;
      }
      record(k, start, last, Kind::Arm);
      k = last + 1;
    }
  }

  // `(matcher) => {transcriber};` and so on.
  void rules(uint32_t begin, uint32_t end) {
    uint32_t k = begin;
    while (k < end && t_[k].kind == Token::Open) {
      push(k, Place::Matcher);
      uint32_t q = t_[k].partner + 1;
      if (!pair(q, '=', '>') || q + 2 >= end || t_[q + 2].kind != Token::Open) return;
      push(q + 2, Place::Transcriber);
      k = t_[q + 2].partner + 1;
      if (punct(k, ';')) ++k;
    }
  }

  std::string_view s_;
  const std::vector<Token>& t_;
  std::vector<Element>& out_;
  std::vector<Place>& places_;
  std::vector<Work> work_;
};

}  // namespace

Map::Map(std::string_view text, const std::vector<lexer::Token>& tokens)
    : places_(tokens.size(), Place::Unknown), tokens_(tokens) {
  Reader(text, tokens, elements_, places_).run();
  std::sort(elements_.begin(), elements_.end(),
            [](const Element& a, const Element& b) { return a.first < b.first; });
}

const Element* Map::element_at(uint32_t hash) const {
  auto it = std::upper_bound(elements_.begin(), elements_.end(), hash,
                             [](uint32_t h, const Element& e) { return h < e.first; });
  if (it == elements_.begin()) return nullptr;
  --it;
  return hash < it->start ? &*it : nullptr;
}

Place Map::place_of(uint32_t i) const {
  while (i > 0) {
    --i;
    const lexer::Token& tok = tokens_[i];
    if (tok.kind == lexer::Token::Close) {
      i = tok.partner;
    } else if (tok.kind == lexer::Token::Open) {
      return places_[i];
    }
  }
  return Place::Items;
}

}  // namespace tolvane::extent
