/*
 * Handles one gate attribute at a time. parse_prefix runs first, and its path goes to match_gate,
 * which rejects an attribute or returns the index of the macro name. evaluate must be given that
 * same index: it reads the selector from there and answers with an Outcome. The remaining
 * functions build the tokens an Outcome turns into. Selector errors that carry only the call site
 * are moved onto the gate before they are returned.
 */
#include "src/attr.h"
#include "src/expand.h"
#include "src/expr.h"
#include "src/gated.h"
#include "src/gated_internal.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/token.h"

namespace tolvane::gated {

namespace {

// A name that is not in the table, or is there without the `gate` flag, is no gate, so
// `#[tolvane::gated]` inside an item stays as written.
bool is_gate_name(StrView name) {
  for (const Macro& m : kMacros) {
    if (m.kind == MacroKind::Attribute && m.gate && name == m.name) return true;
  }
  return false;
}

// An error the readers place at the call site, which inside a gated item is the outer
// attribute, moved to the gate's own tokens.
Error at_gate(Error e, Span begin, Span end) {
  if (e.begin == Span::call_site() && e.end == Span::call_site()) {
    e.begin = begin;
    e.end = end;
  }
  return e;
}

// The first colon must be joint, so `: :` with a space between is no separator. An index past the
// end gives false.
bool is_path_sep(const Vec<TokenTree>& t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct(':') && t[i].punct()->spacing() == Spacing::Joint &&
         t[i + 1].is_punct(':');
}

// Whether `t` is the identifier `word`, raw (`r#word`) or not.
bool is_word(const TokenTree& t, StrView word) {
  const Ident* i = t.ident();
  if (i == nullptr) return false;
  StrView text = i->to_string();
  if (text.starts_with("r#")) text = text.substr(2);
  return text == word;
}

}  // namespace

// The vector keeps its length but its trees from `from` on are moved from, so callers must not
// read them afterwards.
TokenStream stream_of(Vec<TokenTree>& trees, size_t from) {
  TokenStream s;
  for (size_t i = from; i < trees.size(); ++i) s.push(tolvane::move(trees[i]));
  return s;
}

Result<Prefix> parse_prefix(TokenStream args) {
  Prefix p;
  Cursor iter(tolvane::move(args));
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
  // Each round takes one segment: `tv::inner` gives `tv` and `inner`, while `tv::` fails in the
  // second round for want of a name. On success there is at least one segment, which match_gate
  // relies on.
  for (;;) {
    Optional<TokenTree> t = iter.next();
    if (!t || t->ident() == nullptr) {
      return Error(t ? t->span() : Span::call_site(), kBadPrefix);
    }
    p.segments.push_back(t->ident()->to_string());
    if (iter.peek() != nullptr && iter.peek()->group() != nullptr) {
      return Error::spanning(t->span(), iter.peek()->span(), kSelectorAsPrefix);
    }
    if (iter.peek() == nullptr || !iter.peek()->is_punct(':')) break;
    TOLVANE_CHECK(path_sep());
  }
  TOLVANE_CHECK(token::parse_end(iter));
  return p;
}

// `tolvane::since(1.0)` is the five trees `tolvane`, `:`, `:`, `since` and the parenthesis, so the
// result is 3; with a leading `::` it is 5. After `$crate` as prefix the leading form is refused,
// since `::$crate` is no path.
size_t match_gate(const Vec<TokenTree>& t, const Prefix& prefix) {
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
    if (i >= t.size() || !is_word(t[i], prefix.segments[k])) return kNone;
    ++i;
  }
  if (!is_path_sep(t, i)) return kNone;
  i += 2;
  if (i < t.size() && t[i].ident() != nullptr) {
    StrView name = t[i].ident()->to_string();
    if (name.starts_with("r#")) name = name.substr(2);
    if (is_gate_name(name)) return i;
  }
  return kNone;
}

// `name_at` must come from match_gate on the same trees, because the tree there is used as an
// identifier unchecked.
Result<Outcome> evaluate(const Vec<TokenTree>& t, size_t name_at, const Version& version,
                         const time::Today& today) {
  const Ident& name = *t[name_at].ident();
  TokenStream rest;
  for (size_t j = name_at + 1; j < t.size(); ++j) rest.push(t[j]);
  Outcome o;
  if (name.to_string() == "attr") {
    Cursor iter(tolvane::move(rest));
    TOLVANE_TRY(Group group, token::parse_paren(name, iter));
    TOLVANE_CHECK(token::parse_end(iter));
    const Span span = group.span();
    Result<Args> parsed = attr::parse(group.stream(), today);
    if (!parsed.ok()) return at_gate(parsed.take_error(), span, span);
    Args args = parsed.take();
    o.holds = args.selector.eval(version);
    if (args.action.kind == AttrAction::Kind::InsertConst) {
      o.kind = Outcome::Kind::Const;
      o.const_span = args.action.const_span;
    } else {
      o.kind = Outcome::Kind::Attributes;
      // A false selector leaves the list empty, which makes the gate vanish from the output.
      if (o.holds) o.attributes = tolvane::move(args.action.attributes);
    }
    return o;
  }
  // The macro name is itself the start of the selector, as in `since(1.0)`, so it is put back in
  // front and only the path is dropped.
  TokenStream selector(t[name_at]);
  selector.extend(tolvane::move(rest));
  Cursor iter(tolvane::move(selector));
  Result<Expr> e = expr::parse(iter, today);
  if (!e.ok()) return at_gate(e.take_error(), name.span(), name.span());
  Status end = token::parse_end(iter);
  if (!end.ok()) return at_gate(end.take_error(), name.span(), name.span());
  o.holds = e.value().eval(version);
  o.kind = o.holds ? Outcome::Kind::Keep : Outcome::Kind::Drop;
  return o;
}

Group bracket(TokenStream contents, Span span) {
  Group g(Delimiter::Bracket, tolvane::move(contents));
  g.set_span(span);
  return g;
}

// Both branches append exactly two trees, `#` and a bracket group; cfg_attr_entries reads the
// second by index.
void push_allow(Vec<TokenTree>& out, Span span) {
  Punct hash('#', Spacing::Alone);
  hash.set_span(span);
  out.push_back(tolvane::move(hash));
  if (!expand::kAddsAllowAttribute) {
    // An attribute all the same, one that changes no lint: rustc says nothing of the braces
    // around a block that has attributes, and the block kept in a build with the lint-allowing
    // attribute has one.
    out.push_back(bracket(expand::inert(Span::call_site()), span));
    return;
  }
  // The lint's name keeps the call site's span: a clippy that does not know the lint (before
  // 1.78) then says nothing of it, as for every kept item.
  Group brackets = expand::allow_attribute();
  brackets.set_span(span);
  out.push_back(tolvane::move(brackets));
}

void push_attributes(Vec<TokenTree>& out, TokenStream attributes, Span span) {
  Vec<TokenTree> trees = attributes.trees();
  Vec<TokenTree> one;
  // Closes the attribute gathered so far: `doc = "a", allow(unused)` becomes `#[doc = "a"]
  // #[allow(unused)]`. An empty run, as after a trailing comma, adds nothing, so no `#[]` appears.
  auto flush = [&]() {
    if (one.empty()) return;
    Punct hash('#', Spacing::Alone);
    hash.set_span(span);
    out.push_back(tolvane::move(hash));
    out.push_back(bracket(stream_of(one), span));
    one = Vec<TokenTree>();
  };
  for (TokenTree& t : trees) {
    if (t.is_punct(',')) {
      flush();
    } else {
      one.push_back(tolvane::move(t));
    }
  }
  // The last attribute has no comma after it, so it is still waiting here.
  flush();
}

}  // namespace tolvane::gated
