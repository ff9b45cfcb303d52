#include "src/gated.h"

#include "src/attr.h"
#include "src/constfn.h"
#include "src/expand.h"
#include "src/expr.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/token.h"

namespace tolvane::gated {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// Where the trees of a group stand, which decides what rustc's `cfg` and lint attributes take
// there. An invisible group stands where its contents stand.
enum class Place : uint8_t {
  // The gated item's own trees: its attributes, generics, where clause.
  Item,
  // The body of a struct, enum, union or struct-like variant: fields and variants.
  Fields,
  // The body of a `match`: arms.
  Arms,
  // Any other brace group: statements, items, struct-expression fields.
  Block,
  // A parenthesis or bracket group: parameters, tuple fields, elements, arguments.
  List,
};

// The path a gate is written under: `tolvane`, `tv`, `$crate::__tv`.
struct Prefix {
  Vec<String> segments;
};

// Trees read in place: lent by the host, or held by a frame or a caller.
struct Trees {
  const TokenTree* p = nullptr;
  size_t n = 0;

  Trees() = default;
  Trees(const Vec<TokenTree>& v) : p(v.data()), n(v.size()) {}
  size_t size() const { return n; }
  const TokenTree& operator[](size_t i) const {
    TOLVANE_ASSERT(i < n);
    return p[i];
  }
};

bool is_path_sep(Trees t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct(':') && t[i].punct()->spacing() == Spacing::Joint &&
         t[i + 1].is_punct(':');
}

bool is_attribute_at(Trees t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct('#') && t[i + 1].is_group(Delimiter::Bracket);
}

Vec<TokenTree> flatten(const Group& group) {
  Vec<TokenTree> out;
  IterImpl iter(group);
  while (Optional<TokenTree> t = iter.next()) out.push_back(std::move(*t));
  return out;
}

TokenStream stream_of(Vec<TokenTree>& trees, size_t from = 0) {
  TokenStream s;
  for (size_t i = from; i < trees.size(); ++i) s.push(std::move(trees[i]));
  return s;
}

// `tolvane` for no arguments, else a path: identifiers joined by `::`, perhaps behind one (a
// gate may always be written with a leading `::`).
Result<Prefix> parse_prefix(TokenStream args) {
  Prefix p;
  IterImpl iter(std::move(args));
  if (iter.peek() == nullptr) {
    p.segments.push_back("tolvane");
    return p;
  }
  auto path_sep = [&]() -> Status {
    const TokenTree* first = iter.peek();
    if (first == nullptr || !first->is_punct(':') || first->punct()->spacing() != Spacing::Joint) {
      return Error(first == nullptr ? Span::call_site() : first->span(), kBadPrefix);
    }
    iter.skip();
    const TokenTree* second = iter.peek();
    if (second == nullptr || !second->is_punct(':')) {
      return Error(second == nullptr ? Span::call_site() : second->span(), kBadPrefix);
    }
    iter.skip();
    return Unit{};
  };
  if (iter.peek()->is_punct(':')) TOLVANE_CHECK(path_sep());
  for (;;) {
    Optional<TokenTree> t = iter.next();
    if (!t || t->ident() == nullptr) {
      return Error(t ? t->span() : Span::call_site(), kBadPrefix);
    }
    p.segments.push_back(t->ident()->to_string());
    if (iter.peek() == nullptr || !iter.peek()->is_punct(':')) break;
    TOLVANE_CHECK(path_sep());
  }
  TOLVANE_CHECK(token::parse_end(iter));
  return p;
}

bool is_gate_name(const String& name) {
  for (const Macro& m : kMacros) {
    if (m.kind == MacroKind::Attribute && m.gate && name == m.name) return true;
  }
  return false;
}

// The index of the gate's macro name in an attribute's trees, or kNone when the attribute is no
// gate under `prefix`.
size_t match_gate(Trees t, const Prefix& prefix) {
  size_t i = 0;
  if (is_path_sep(t, 0)) {
    if (prefix.segments[0] == "$crate") return kNone;
    i = 2;
  }
  for (size_t k = 0; k < prefix.segments.size(); ++k) {
    if (k > 0) {
      if (!is_path_sep(t, i)) return kNone;
      i += 2;
    }
    if (i >= t.size() || !t[i].is_ident(prefix.segments[k])) return kNone;
    ++i;
  }
  if (!is_path_sep(t, i)) return kNone;
  i += 2;
  if (i < t.size() && t[i].ident() != nullptr && is_gate_name(t[i].ident()->to_string())) return i;
  return kNone;
}

// What one gate comes to.
struct Outcome {
  enum class Kind : uint8_t { Keep, Drop, Attributes, Const };
  Kind kind = Kind::Keep;
  // For `Attributes`: what to apply; empty when the selector is false.
  TokenStream attributes;
  // For `Const`: the span of `const` and whether the selector holds.
  Span const_span;
  bool holds = false;
};

// An error the readers place at the call site, which inside a gated item is the outer
// attribute, moved to the gate's own tokens.
Error at_gate(Error e, Span begin, Span end) {
  if (e.begin == Span::call_site() && e.end == Span::call_site()) {
    e.begin = begin;
    e.end = end;
  }
  return e;
}

Result<Outcome> evaluate(const Vec<TokenTree>& t, size_t name_at, const Version& version) {
  const Ident& name = *t[name_at].ident();
  TokenStream rest;
  for (size_t j = name_at + 1; j < t.size(); ++j) rest.push(t[j]);
  Outcome o;
  if (name.to_string() == "attr") {
    IterImpl iter(std::move(rest));
    TOLVANE_TRY(Group group, token::parse_paren(name, iter));
    TOLVANE_CHECK(token::parse_end(iter));
    const Span span = group.span();
    Result<Args> parsed = attr::parse(group.stream());
    if (!parsed.ok()) return at_gate(parsed.take_error(), span, span);
    Args args = parsed.take();
    o.holds = args.selector.eval(version);
    if (args.action.kind == AttrAction::Kind::InsertConst) {
      o.kind = Outcome::Kind::Const;
      o.const_span = args.action.const_span;
    } else {
      o.kind = Outcome::Kind::Attributes;
      if (o.holds) o.attributes = std::move(args.action.attributes);
    }
    return o;
  }
  TokenStream selector(t[name_at]);
  selector.extend(std::move(rest));
  IterImpl iter(std::move(selector));
  Result<Expr> e = expr::parse(iter);
  if (!e.ok()) return at_gate(e.take_error(), name.span(), name.span());
  Status end = token::parse_end(iter);
  if (!end.ok()) return at_gate(end.take_error(), name.span(), name.span());
  o.holds = e.value().eval(version);
  o.kind = o.holds ? Outcome::Kind::Keep : Outcome::Kind::Drop;
  return o;
}

// `cfg(any())`, every token at `span`.
Vec<TokenTree> never(Span span) {
  Group empty(Delimiter::Parenthesis, TokenStream());
  empty.set_span(span);
  TokenStream any(Ident("any", span));
  any.push(std::move(empty));
  Group args(Delimiter::Parenthesis, std::move(any));
  args.set_span(span);
  Vec<TokenTree> out;
  out.push_back(Ident("cfg", span));
  out.push_back(std::move(args));
  return out;
}

// `cfg_attr(all(), <attributes>)`, the new tokens at `span`.
Vec<TokenTree> always(TokenStream attributes, Span span) {
  Group empty(Delimiter::Parenthesis, TokenStream());
  empty.set_span(span);
  TokenStream condition(Ident("all", span));
  condition.push(std::move(empty));
  Punct comma(',', Spacing::Alone);
  comma.set_span(span);
  condition.push(std::move(comma));
  condition.extend(std::move(attributes));
  Group args(Delimiter::Parenthesis, std::move(condition));
  args.set_span(span);
  Vec<TokenTree> out;
  out.push_back(Ident("cfg_attr", span));
  out.push_back(std::move(args));
  return out;
}

Group bracket(Vec<TokenTree> contents, Span span) {
  Group g(Delimiter::Bracket, stream_of(contents));
  g.set_span(span);
  return g;
}

bool is_ident_in(const TokenTree& t, std::initializer_list<StrView> words) {
  const Ident* i = t.ident();
  if (i == nullptr) return false;
  for (StrView w : words) {
    if (i->to_string() == w) return true;
  }
  return false;
}

// Where a generic argument list that opens at `open` closes, or kNone.
size_t skip_angles(Trees t, size_t open) {
  int depth = 0;
  for (size_t k = open; k < t.size(); ++k) {
    if (t[k].is_punct(';')) return kNone;
    if (t[k].is_punct('<')) ++depth;
    if (t[k].is_punct('>')) {
      const bool arrow =
          k > 0 && t[k - 1].is_punct('-') && t[k - 1].punct()->spacing() == Spacing::Joint;
      if (!arrow && --depth == 0) return k;
    }
  }
  return kNone;
}

// Whether the statement that starts at `j` is an expression statement whose attributes rustc
// would put on its first operand: an assignment, a binary, cast or range expression. Reads up to
// its `;` or the end of the block; items, `let`, block-like and jump expressions, closures and
// struct-expression fields (a lone `:`) are all fine.
bool is_operator_statement(Trees t, size_t j) {
  if (j >= t.size()) return false;
  const TokenTree& first = t[j];
  if (first.is_group(Delimiter::Brace) || first.is_punct('\'') || first.is_punct('|')) {
    return false;
  }
  if (is_ident_in(first, {"let",    "if",     "match",       "while",    "for",    "loop",
                          "unsafe", "return", "break",       "continue", "yield",  "move",
                          "async",  "const",  "static",      "fn",       "struct", "enum",
                          "union",  "impl",   "trait",       "mod",      "type",   "use",
                          "extern", "pub",    "macro_rules", "default",  "auto",   "safe"})) {
    return false;
  }
  bool operand = true;
  for (size_t k = j; k < t.size(); ++k) {
    const TokenTree& tree = t[k];
    if (const Punct* p = tree.punct()) {
      const char32_t c = p->as_char();
      const bool joint = p->spacing() == Spacing::Joint;
      // The end of a statement, or of a struct-expression field: no expression statement.
      if (c == ';' || c == ',') return false;
      if (c == '#' && k + 1 < t.size() && t[k + 1].is_group(Delimiter::Bracket)) {
        ++k;
        continue;
      }
      if (c == '$') {
        // A macro variable (`$x`) or repetition (`$(...) sep? op`) in a macro body.
        if (k + 1 < t.size() && t[k + 1].ident() != nullptr) {
          ++k;
        } else if (k + 1 < t.size() && t[k + 1].is_group(Delimiter::Parenthesis)) {
          ++k;
          auto is_op = [&](size_t at) {
            return at < t.size() &&
                   (t[at].is_punct('*') || t[at].is_punct('+') || t[at].is_punct('?'));
          };
          if (is_op(k + 1)) {
            ++k;
          } else if (k + 2 < t.size() && t[k + 1].punct() != nullptr && is_op(k + 2)) {
            k += 2;
          }
        }
        operand = false;
        continue;
      }
      if (c == ':') {
        if (!is_path_sep(t, k)) return false;
        ++k;
        if (k + 1 < t.size() && t[k + 1].is_punct('<')) {
          k = skip_angles(t, k + 1);
          if (k == kNone) return false;
        }
        operand = true;
        continue;
      }
      if (c == '\'') {
        ++k;
        operand = false;
        continue;
      }
      if (operand) {
        if (c == '.') return true;
        if (c == '<') {
          k = skip_angles(t, k);
          if (k == kNone) return false;
          operand = false;
          continue;
        }
        if (c == '|') return false;
        continue;
      }
      if (c == '?') continue;
      if (c == '.' && !(joint && k + 1 < t.size() && t[k + 1].is_punct('.'))) {
        operand = true;
        continue;
      }
      if (c == '!' && k > 0 && t[k - 1].ident() != nullptr) continue;
      return true;
    }
    if (tree.ident() != nullptr && !operand && tree.is_ident("as")) return true;
    operand = false;
  }
  return false;
}

// One group being walked: its trees as they came, what the walk has made of them so far, and
// what it needs to know of the place.
struct Frame {
  Trees in;
  // The trees when the host lends none.
  Vec<TokenTree> owned;
  size_t next = 0;
  // What the walk made of `in[0..next)`, once something in it changed; before that, nothing is
  // copied.
  Vec<TokenTree> out;
  bool changed = false;
  Place place = Place::Item;
  // What a brace group met here holds: fields after `struct`, `enum` or `union`, arms after
  // `match`; set back by each brace group and `;`.
  Place next_brace = Place::Block;
  // An `attr(…, const)` waiting for its `fn`, from the tree of `out` at `const_mark` on.
  bool const_pending = false;
  bool const_holds = false;
  Span const_span;
  size_t const_mark = 0;
  // The group walked, given back whole when nothing in it changed; none for the item.
  Optional<TokenTree> group;

  // Reads `ref`'s trees in place if the host lends them whole, else copies them.
  void load(const HostRef& ref, const TokenStream& stream) {
    size_t count = 0;
    uint32_t rest = 0;
    const TokenTree* lent = ref.host->borrow(ref.handle, &count, &rest);
    if (lent != nullptr && rest == 0) {
      in.p = lent;
      in.n = count;
      return;
    }
    load(stream);
  }
  void load(const TokenStream& stream) {
    owned = stream.trees();
    in = Trees(owned);
  }
  // From here on `out` holds the result: the trees before `at` as they came.
  void change(size_t at) {
    if (changed) return;
    changed = true;
    out.reserve(in.size());
    for (size_t k = 0; k < at; ++k) out.push_back(in[k]);
  }
  void keep(const TokenTree& t) {
    if (changed) out.push_back(t);
  }
};

// Where the attributes in front of the gate at `i` start, outer (`#[…]`) and inner (`#![…]`).
size_t attributes_start(Trees t, size_t i) {
  for (;;) {
    if (i >= 2 && t[i - 1].is_group(Delimiter::Bracket) && t[i - 2].is_punct('#')) {
      i -= 2;
    } else if (i >= 3 && t[i - 1].is_group(Delimiter::Bracket) && t[i - 2].is_punct('!') &&
               t[i - 3].is_punct('#')) {
      i -= 3;
    } else {
      return i;
    }
  }
}

// Whether rustc's `cfg` can stand at the gate at `i`, else the error that says what to do.
Status check_place(const Frame& f, size_t i, Span begin, Span end) {
  const Trees t = f.in;
  const size_t k = attributes_start(t, i);
  const TokenTree* prev = k == 0 ? nullptr : &t[k - 1];
  const bool statement_start =
      prev == nullptr || prev->is_punct(';') || prev->is_group(Delimiter::Brace);
  const bool boundary =
      statement_start || prev->is_punct(',') || prev->is_punct('<') || prev->is_punct('|');
  if (!boundary) return Error::spanning(begin, end, kLoneExpression);
  if (f.place == Place::Block && statement_start) {
    size_t j = i;
    while (is_attribute_at(t, j)) j += 2;
    if (is_operator_statement(t, j)) return Error::spanning(begin, end, kOperatorStatement);
  }
  return Unit{};
}

// Whether a kept gate leaves the lint-allowing attribute: in a build that adds it, where rustc
// takes a lint attribute, which is everywhere a gate can be but on a macro invocation in statement
// or item position, where it is an unused attribute.
bool takes_lint_attribute(const Frame& f, size_t i) {
  if (!expand::kAddsAllowAttribute) return false;
  if (f.place != Place::Block) return true;
  size_t j = i;
  while (is_attribute_at(f.in, j)) j += 2;
  return !(j + 1 < f.in.size() && f.in[j].ident() != nullptr && f.in[j + 1].is_punct('!'));
}

void push_allow(Vec<TokenTree>& out) {
  out.push_back(Punct('#', Spacing::Alone));
  out.push_back(expand::allow_attribute());
}

class Walk {
 public:
  Walk(Prefix prefix, const Version& version) : prefix_(std::move(prefix)), version_(version) {}

  Result<TokenStream> run(TokenStream item);

 private:
  // The attribute at `f.next`, a gate or not; emitted as it becomes.
  Status attribute(Frame& f);
  Status rewrite_cfg_attr(Frame& f, const Vec<TokenTree>& flat);
  Status pending_fn(Frame& f);
  Status end_of_item(Frame& f) {
    if (!f.const_pending) return Unit{};
    return Error(f.const_span, "only allowed on a fn item");
  }

  Prefix prefix_;
  const Version& version_;
  Vec<Frame> stack_;
};

Status Walk::attribute(Frame& f) {
  const size_t i = f.next;
  const TokenTree& hash = f.in[i];
  const Group& brackets = *f.in[i + 1].group();
  Vec<TokenTree> flat = flatten(brackets);
  const size_t name_at = match_gate(flat, prefix_);
  if (name_at == kNone) {
    if (flat.size() == 2 && flat[0].is_ident("cfg_attr") &&
        flat[1].is_group(Delimiter::Parenthesis)) {
      return rewrite_cfg_attr(f, flat);
    }
    f.keep(hash);
    f.keep(f.in[i + 1]);
    f.next += 2;
    return Unit{};
  }
  TOLVANE_CHECK(check_place(f, i, hash.span(), brackets.span()));
  TOLVANE_TRY(Outcome o, evaluate(flat, name_at, version_));
  f.change(i);
  f.next += 2;
  switch (o.kind) {
    case Outcome::Kind::Keep:
      if (takes_lint_attribute(f, i)) push_allow(f.out);
      break;
    case Outcome::Kind::Drop:
      f.out.push_back(hash);
      f.out.push_back(bracket(never(brackets.span()), brackets.span()));
      break;
    case Outcome::Kind::Attributes:
      if (!o.attributes.is_empty()) {
        f.out.push_back(hash);
        f.out.push_back(bracket(always(std::move(o.attributes), brackets.span()), brackets.span()));
      }
      break;
    case Outcome::Kind::Const:
      if (f.const_pending) return Error(o.const_span, "only allowed on a fn item");
      f.const_pending = true;
      f.const_holds = o.holds;
      f.const_span = o.const_span;
      f.const_mark = f.out.size();
      break;
  }
  return Unit{};
}

Status Walk::rewrite_cfg_attr(Frame& f, const Vec<TokenTree>& flat) {
  const size_t i = f.next;
  const TokenTree& hash = f.in[i];
  const Group& brackets = *f.in[i + 1].group();
  const Group& args = *flat[1].group();
  Vec<TokenTree> tokens = flatten(args);
  // The entries between commas; the first is the predicate.
  Vec<Vec<TokenTree>> entries;
  entries.push_back(Vec<TokenTree>());
  for (TokenTree& t : tokens) {
    if (t.is_punct(',')) {
      entries.push_back(Vec<TokenTree>());
    } else {
      entries.back().push_back(std::move(t));
    }
  }
  bool any_gate = false;
  for (size_t e = 1; e < entries.size(); ++e) any_gate |= match_gate(entries[e], prefix_) != kNone;
  if (!any_gate) {
    f.keep(hash);
    f.keep(f.in[i + 1]);
    f.next += 2;
    return Unit{};
  }
  TOLVANE_CHECK(check_place(f, i, hash.span(), brackets.span()));
  const bool lint = takes_lint_attribute(f, i);
  Vec<TokenTree> kept;
  bool any_kept = false;
  for (size_t e = 1; e < entries.size(); ++e) {
    Vec<TokenTree>& entry = entries[e];
    if (entry.empty()) continue;
    const size_t name_at = match_gate(entry, prefix_);
    Vec<TokenTree> now;
    if (name_at == kNone) {
      now = std::move(entry);
    } else {
      const Span begin = entry[0].span();
      const Span end = entry.back().span();
      TOLVANE_TRY(Outcome o, evaluate(entry, name_at, version_));
      switch (o.kind) {
        case Outcome::Kind::Keep:
          if (lint) {
            TokenStream allow = expand::allow_attribute().stream();
            now = allow.trees();
          }
          break;
        case Outcome::Kind::Drop:
          now = never(begin);
          break;
        case Outcome::Kind::Attributes:
          now = o.attributes.trees();
          break;
        case Outcome::Kind::Const:
          return Error::spanning(begin, end, kConstInCfgAttr);
      }
    }
    if (now.empty()) continue;
    Punct comma(',', Spacing::Alone);
    comma.set_span(brackets.span());
    kept.push_back(std::move(comma));
    for (TokenTree& t : now) kept.push_back(std::move(t));
    any_kept = true;
  }
  f.change(i);
  f.next += 2;
  if (!any_kept) return Unit{};
  Vec<TokenTree> inner = std::move(entries[0]);
  for (TokenTree& t : kept) inner.push_back(std::move(t));
  Group paren(Delimiter::Parenthesis, stream_of(inner));
  paren.set_span(args.span());
  Vec<TokenTree> contents;
  contents.push_back(flat[0]);
  contents.push_back(std::move(paren));
  f.out.push_back(hash);
  f.out.push_back(bracket(std::move(contents), brackets.span()));
  return Unit{};
}

Status Walk::pending_fn(Frame& f) {
  TokenStream head;
  for (size_t k = f.const_mark; k < f.out.size(); ++k) head.push(f.out[k]);
  head.push(f.in[f.next]);
  f.const_pending = false;
  if (!f.const_holds) {
    TOLVANE_CHECK(constfn::check_fn_item(std::move(head), f.const_span));
    f.keep(f.in[f.next]);
    return Unit{};
  }
  TOLVANE_TRY(TokenStream rewritten, constfn::insert_const(std::move(head), f.const_span));
  while (f.out.size() > f.const_mark) f.out.pop_back();
  Vec<TokenTree> trees = rewritten.trees();
  for (TokenTree& t : trees) f.out.push_back(std::move(t));
  return Unit{};
}

Result<TokenStream> Walk::run(TokenStream item) {
  stack_.push_back(Frame());
  const Vec<TokenStream::Piece>& pieces = item.pieces();
  if (pieces.size() == 1 && pieces[0].host_ref() != nullptr) {
    stack_.back().load(*pieces[0].host_ref(), item);
  } else {
    stack_.back().load(item);
  }
  for (;;) {
    Frame& f = stack_.back();
    if (f.next == f.in.size()) {
      TOLVANE_CHECK(end_of_item(f));
      if (stack_.size() == 1) break;
      Frame done = std::move(stack_.back());
      stack_.pop_back();
      Frame& parent = stack_.back();
      if (!done.changed) {
        parent.keep(*done.group);
        continue;
      }
      const Group& g = *done.group->group();
      Group rebuilt(g.delimiter(), stream_of(done.out));
      rebuilt.set_span(g.span());
      parent.change(parent.next - 1);
      parent.out.push_back(std::move(rebuilt));
      continue;
    }
    const TokenTree& t = f.in[f.next];
    if (is_attribute_at(f.in, f.next)) {
      TOLVANE_CHECK(attribute(f));
      continue;
    }
    if (const Group* g = t.group()) {
      Place place = f.place;
      switch (g->delimiter()) {
        case Delimiter::Parenthesis:
        case Delimiter::Bracket:
          place = Place::List;
          break;
        case Delimiter::Brace:
          place = f.place == Place::Fields ? Place::Fields : f.next_brace;
          f.next_brace = Place::Block;
          if (f.const_pending) return Error(f.const_span, "only allowed on a fn item");
          break;
        case Delimiter::None:
          break;
      }
      Frame child;
      child.place = place;
      child.group = t;
      if (g->contents() == nullptr && g->host) {
        child.load(g->host, g->stream());
      } else {
        child.load(g->stream());
      }
      ++f.next;
      stack_.push_back(std::move(child));
      continue;
    }
    if (const Ident* ident = t.ident()) {
      const String& text = ident->to_string();
      if (text == "struct" || text == "enum" || text == "union") {
        f.next_brace = Place::Fields;
      } else if (text == "match") {
        f.next_brace = Place::Arms;
      } else if (text == "fn" && f.const_pending) {
        TOLVANE_CHECK(pending_fn(f));
        ++f.next;
        continue;
      }
    } else if (t.is_punct(';') || t.is_punct(',')) {
      if (f.const_pending) return Error(f.const_span, "only allowed on a fn item");
      if (t.is_punct(';')) {
        f.next_brace = Place::Block;
      }
    }
    f.keep(t);
    ++f.next;
  }
  Frame& top = stack_.back();
  if (!top.changed) return item;
  return stream_of(top.out);
}

}  // namespace

TokenStream gated(TokenStream args, TokenStream item, const Version& version) {
  Result<TokenStream> r = try_gated(std::move(args), std::move(item), version);
  if (!r.ok()) return r.take_error().into_compile_error();
  return r.take();
}

Result<TokenStream> try_gated(TokenStream args, TokenStream item, const Version& version) {
  TOLVANE_TRY(Prefix prefix, parse_prefix(std::move(args)));
  Walk walk(std::move(prefix), version);
  return walk.run(std::move(item));
}

}  // namespace tolvane::gated
