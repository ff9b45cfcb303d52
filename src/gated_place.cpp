/*
 * Decides what a single gate means and which tokens take its place. The walk first asks
 * `match_gate` whether an attribute is a gate, then `check_place` whether rustc accepts a `cfg`
 * there, then `evaluate` for the outcome, and builds the replacement with the small token helpers
 * at the end. Places are judged from neighbouring tokens alone, without parsing the item:
 * backwards to the token before the attributes, and forwards through a statement to see if an
 * operator follows its first operand.
 */
#include "src/gated_place.h"

#include "src/attr.h"
#include "src/expand.h"
#include "src/expr.h"
#include "src/gated.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/statement.h"
#include "src/token.h"

namespace tolvane::gated {

namespace {

bool is_gate_name(const String& name) {
  for (const Macro& m : kMacros) {
    if (m.kind == MacroKind::Attribute && m.gate && name == m.name) return true;
  }
  return false;
}

// An error the readers place at the call site, which inside a gated item is the outer
// attribute, moved to the gate's own tokens.
Error at_gate(Error e, Span begin, Span end) {
  // Moves the error only if both ends are at the call site; one that already points at a token of
  // the selector keeps its more exact place.
  if (e.begin == Span::call_site() && e.end == Span::call_site()) {
    e.begin = begin;
    e.end = end;
  }
  return e;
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
    // Gives up at the end of a statement. The `;` of an array type is inside a bracket group and
    // is not seen at this level.
    if (t[k].is_punct(';')) return kNone;
    if (t[k].is_punct('<')) ++depth;
    if (t[k].is_punct('>')) {
      // The `>` of `->` closes nothing, so `<F: Fn() -> T>` ends at its last `>`. In `<Vec<T>>`
      // the depth goes 1, 2, 1, 0.
      const bool arrow =
          k > 0 && t[k - 1].is_punct('-') && t[k - 1].punct()->spacing() == Spacing::Joint;
      if (!arrow && --depth == 0) return k;
    }
  }
  return kNone;
}

// Where the attributes in front of the gate at `i` start, outer (`#[…]`) and inner (`#![…]`).
size_t attributes_start(Trees t, size_t i) {
  // Steps back over one attribute per turn: for a gate at 4 in `#[a] #[b] #[gate]` the index goes
  // 4, 2, 0.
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
  const Ident* word = first.ident();
  if (word != nullptr && (statement::may_start_item(word->to_string()) ||
                          is_ident_in(first, {"let", "if", "match", "while", "for", "loop",
                                              "return", "break", "continue", "yield", "move"}))) {
    return false;
  }
  // True where an operand is expected, false right after one. This tells a prefix from an
  // operator: in `*p = 1` the `*` comes while an operand is expected and is passed over, while the
  // `=` follows `p` and makes the answer true.
  bool operand = true;
  for (size_t k = j; k < t.size(); ++k) {
    const TokenTree& tree = t[k];
    if (const Punct* p = tree.punct()) {
      const char32_t c = p->as_char();
      const bool joint = p->spacing() == Spacing::Joint;
      // The end of a statement, or of a struct-expression field: no expression statement.
      if (c == ';' || c == ',') return false;
      // An attribute within the statement is skipped and does not count as an operand.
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
          // Skips the repetition sign of `$(…)*`, which would otherwise be taken for a
          // multiplication.
          if (is_op(k + 1)) {
            ++k;
          } else if (k + 2 < t.size() && t[k + 1].punct() != nullptr && is_op(k + 2)) {
            // Skips separator and sign together, as in `$(…),*`; the comma would otherwise end the
            // scan as if a field had ended.
            k += 2;
          }
        }
        operand = false;
        continue;
      }
      if (c == ':') {
        if (!is_path_sep(t, k)) return false;
        ++k;
        // A turbofish as in `Vec::<u8>::new()` is jumped over, so that its `<` is not read as a
        // comparison.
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
        // A dot where an operand should be starts a range without a lower end, like `..n`.
        if (c == '.') return true;
        if (c == '<') {
          // A qualified path such as `<T as Trait>::f()` is skipped whole, which keeps its `as`
          // from being read as a cast.
          k = skip_angles(t, k);
          if (k == kNone) return false;
          operand = false;
          continue;
        }
        // A closure takes the rest of the expression as its body, so no operator after it can be
        // the outer one.
        if (c == '|') return false;
        continue;
      }
      if (c == '?') continue;
      // A single dot is a field or method access and a name must follow. Two joined dots are a
      // range and fall through to the final `return true`.
      if (c == '.' && !(joint && k + 1 < t.size() && t[k + 1].is_punct('.'))) {
        operand = true;
        continue;
      }
      // The `!` of a macro call like `println!(…)`. In `a != b` it is passed over too, but the `=`
      // after it still gives true.
      if (c == '!' && k > 0 && t[k - 1].ident() != nullptr) continue;
      return true;
    }
    if (tree.ident() != nullptr && !operand && tree.is_ident("as")) return true;
    operand = false;
  }
  // The block ended without an operator, as with a tail expression like `f(x)`.
  return false;
}

}  // namespace

TokenStream stream_of(Vec<TokenTree>& trees, size_t from) {
  TokenStream s;
  // Leaves moved-from trees behind in the vector, so a caller must not read them from `from` on
  // afterwards.
  for (size_t i = from; i < trees.size(); ++i) s.push(tolvane::move(trees[i]));
  return s;
}

// Reads the path into bare segments. A leading `::` is accepted but not stored, because
// `match_gate` allows one in front of a gate anyway.
Result<Prefix> parse_prefix(TokenStream args) {
  Prefix p;
  IterImpl iter(tolvane::move(args));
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
    // Also catches a path that stops after its separator: for `tv::` there is no token left, and
    // the error goes to the call site.
    if (!t || t->ident() == nullptr) {
      return Error(t ? t->span() : Span::call_site(), kBadPrefix);
    }
    p.segments.push_back(t->ident()->to_string());
    if (iter.peek() == nullptr || !iter.peek()->is_punct(':')) break;
    TOLVANE_CHECK(path_sep());
  }
  // Whatever follows the last segment without a `::` is rejected here.
  TOLVANE_CHECK(token::parse_end(iter));
  return p;
}

size_t match_gate(Trees t, const Prefix& prefix) {
  size_t i = 0;
  if (is_path_sep(t, 0)) {
    // `$crate` cannot follow a leading `::` in a path, so such an attribute is no gate.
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
  // For the prefix `tv`, `::tv::attr(…)` has its name at index 5. Another name under the same
  // prefix gives kNone, and the attribute is left untouched.
  if (i < t.size() && t[i].ident() != nullptr && is_gate_name(t[i].ident()->to_string())) return i;
  return kNone;
}

Result<Outcome> evaluate(const Vec<TokenTree>& t, size_t name_at, const Version& version) {
  const Ident& name = *t[name_at].ident();
  TokenStream rest;
  // Copies the trees instead of moving them, since `name` refers into `t` and its span is still
  // needed for errors.
  for (size_t j = name_at + 1; j < t.size(); ++j) rest.push(t[j]);
  Outcome o;
  if (name.to_string() == "attr") {
    IterImpl iter(tolvane::move(rest));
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
      if (o.holds) o.attributes = tolvane::move(args.action.attributes);
    }
    return o;
  }
  // Outside `attr` the macro name is itself the head of the selector, so it is put back in front
  // of its arguments before parsing.
  TokenStream selector(t[name_at]);
  selector.extend(tolvane::move(rest));
  IterImpl iter(tolvane::move(selector));
  Result<Expr> e = expr::parse(iter);
  if (!e.ok()) return at_gate(e.take_error(), name.span(), name.span());
  Status end = token::parse_end(iter);
  if (!end.ok()) return at_gate(end.take_error(), name.span(), name.span());
  o.holds = e.value().eval(version);
  o.kind = o.holds ? Outcome::Kind::Keep : Outcome::Kind::Drop;
  return o;
}

// Looks at the token before all attributes, so a gate behind `#[inline]` is judged like one
// standing first. In `let x = #[gate] y;` that token is `=`, which is no boundary, so the gate is
// refused.
Status check_place(Trees t, Place place, size_t i, Span begin, Span end) {
  const size_t k = attributes_start(t, i);
  const TokenTree* prev = k == 0 ? nullptr : &t[k - 1];
  const bool statement_start =
      prev == nullptr || prev->is_punct(';') || prev->is_group(Delimiter::Brace);
  // These also begin something that can be gated: a list element, arm or field after `,`, a
  // generic parameter after `<`, a closure parameter after `|`.
  const bool boundary =
      statement_start || prev->is_punct(',') || prev->is_punct('<') || prev->is_punct('|');
  if (!boundary) return Error::spanning(begin, end, kLoneExpression);
  if (place == Place::Block && statement_start) {
    // Begins at the gate, itself an attribute, and stops at the first token of the statement
    // proper.
    size_t j = i;
    while (is_attribute_at(t, j)) j += 2;
    if (is_operator_statement(t, j)) return Error::spanning(begin, end, kOperatorStatement);
  }
  return Unit{};
}

bool takes_lint_attribute(Trees t, Place place, size_t i) {
  if (!expand::kAddsAllowAttribute) return false;
  if (place != Place::Block) return true;
  size_t j = i;
  while (is_attribute_at(t, j)) j += 2;
  // Looks past the remaining attributes for one identifier directly followed by `!`, as in
  // `println!(…)`.
  return !(j + 1 < t.size() && t[j].ident() != nullptr && t[j + 1].is_punct('!'));
}

namespace {

// `name(condition()` then, when there is a `rest`, `, rest`, and `)`: every token at `span`.
Vec<TokenTree> cfg_like(StrView name, StrView condition, TokenStream* rest, Span span) {
  Group empty(Delimiter::Parenthesis, TokenStream());
  empty.set_span(span);
  TokenStream inside(Ident(condition, span));
  inside.push(tolvane::move(empty));
  if (rest != nullptr) {
    Punct comma(',', Spacing::Alone);
    comma.set_span(span);
    inside.push(tolvane::move(comma));
    inside.extend(tolvane::move(*rest));
  }
  Group args(Delimiter::Parenthesis, tolvane::move(inside));
  args.set_span(span);
  Vec<TokenTree> out;
  out.push_back(Ident(name, span));
  out.push_back(tolvane::move(args));
  return out;
}

}  // namespace

// An `any` with no conditions is false, so rustc removes whatever the attribute stands on.
Vec<TokenTree> never(Span span) { return cfg_like("cfg", "any", nullptr, span); }

Vec<TokenTree> always(TokenStream attributes, Span span) {
  // An `all` with no conditions is true, so rustc always applies the attributes carried here.
  return cfg_like("cfg_attr", "all", &attributes, span);
}

Group bracket(Vec<TokenTree> contents, Span span) {
  Group g(Delimiter::Bracket, stream_of(contents));
  g.set_span(span);
  return g;
}

void push_allow(Vec<TokenTree>& out) {
  out.push_back(Punct('#', Spacing::Alone));
  out.push_back(expand::allow_attribute());
}

}  // namespace tolvane::gated
