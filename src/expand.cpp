/*
 * Evaluates a version selector and builds the tokens that replace an attribute or macro call. The
 * attribute path joins name and arguments into one stream, reads it to the end, evaluates it, then
 * drops the item or keeps it, behind the lint-allowing attribute where the build has one. The
 * macro path shares the reader and yields `true` or `false`. `try_attr` receives a selector
 * already read and, unlike `try_cfg`, returns the item when the selector is false.
 */
#include "src/expand.h"

#include "src/constfn.h"
#include "src/expr.h"
#include "src/iter.h"
#include "src/token.h"

namespace tolvane::expand {

TokenStream cfg(StrView name, TokenStream args, TokenStream item, const Version& version,
                const time::Today& today) {
  Result<TokenStream> r = try_cfg(name, tolvane::move(args), tolvane::move(item), version, today);
  if (!r.ok()) return r.take_error().into_compile_error();
  return r.take();
}

Result<Expr> read_selector(StrView name, TokenStream args, const time::Today& today) {
  // The name comes as text, so its token gets the call-site span, and an error on it is reported
  // there.
  TokenStream selector(Ident(name, Span::call_site()));
  // No empty parentheses are added: `stable` must read as the bare selector, and `since` must fail
  // for want of a `(`.
  if (!args.is_empty()) selector.push(Group(Delimiter::Parenthesis, tolvane::move(args)));
  return read_cfg_input(tolvane::move(selector), today);
}

Result<Expr> read_cfg_input(TokenStream input, const time::Today& today) {
  Cursor iter(tolvane::move(input));
  TOLVANE_TRY(Expr e, expr::parse(iter, today));
  // Without this, `stable beta` would count as `stable` and the rest would go unnoticed.
  TOLVANE_CHECK(token::parse_end(iter));
  return e;
}

Result<TokenStream> try_cfg(StrView name, TokenStream args, TokenStream item,
                            const Version& version, const time::Today& today) {
  TOLVANE_TRY(Expr e, read_selector(name, tolvane::move(args), today));
  if (!e.eval(version)) return TokenStream();
  return allow_incompatible_msrv(tolvane::move(item));
}

namespace {

// The tokens of `text`, an attribute made of identifiers, `#`, `::` and groups in brackets or
// parentheses, all at the call site.
TokenStream lex_attribute(StrView text) {
  struct Open {
    Delimiter delimiter;
    TokenStream stream;
  };
  Vec<Open> stack;
  // The bottom entry gathers the top-level tokens and its delimiter goes unused. Brackets in
  // `text` must balance, so that each closer finds its opener and this entry is the one left at
  // the end.
  stack.push_back(Open{Delimiter::None, TokenStream()});
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '[' || c == '(') {
      stack.push_back(Open{c == '[' ? Delimiter::Bracket : Delimiter::Parenthesis, TokenStream()});
      ++i;
    } else if (c == ']' || c == ')') {
      Open open = tolvane::move(stack.back());
      stack.pop_back();
      stack.back().stream.push(Group(open.delimiter, tolvane::move(open.stream)));
      ++i;
    } else if (c == '#' || c == ':') {
      // Of `::`, the first colon is joint and the second alone, as the two halves of one operator
      // are.
      const bool joint = c == ':' && i + 1 < text.size() && text[i + 1] == ':';
      stack.back().stream.push(Punct(c, joint ? Spacing::Joint : Spacing::Alone));
      ++i;
    } else {
      // `text[i]` is no delimiter, so at least one character is taken and the loop moves on. A
      // space would end up inside the identifier, so `text` must have none.
      size_t end = i;
      while (end < text.size() && StrView("[]():#").find(text[end]) == StrView::npos) ++end;
      stack.back().stream.push(Ident(text.substr(i, end - i), Span::call_site()));
      i = end;
    }
  }
  return tolvane::move(stack.back().stream);
}

// `name(condition()` then, when there is a `rest`, `, rest`, and `)`: every token at `span`.
TokenStream cfg_like(StrView name, StrView condition, TokenStream* rest, Span span) {
  Group empty(Delimiter::Parenthesis, TokenStream());
  empty.set_span(span);
  TokenStream inside(Ident(condition, span));
  inside.push(tolvane::move(empty));
  if (rest != nullptr) {
    Punct comma(',', Spacing::Alone);
    comma.set_span(span);
    inside.push(tolvane::move(comma));
    // The tokens of `rest` keep their own spans; `span` covers just what is added here.
    inside.extend(tolvane::move(*rest));
  }
  Group args(Delimiter::Parenthesis, tolvane::move(inside));
  args.set_span(span);
  TokenStream out(Ident(name, span));
  out.push(tolvane::move(args));
  return out;
}

}  // namespace

TokenStream never(Span span) { return cfg_like("cfg", "any", nullptr, span); }

TokenStream inert(Span span) { return cfg_like("cfg", "all", nullptr, span); }

TokenStream always(TokenStream attributes, Span span) {
  return cfg_like("cfg_attr", "all", &attributes, span);
}

// Never freed, so that no call can meet it destroyed while the program exits.
const Group& allow_attribute() {
  static const Group* const kBracket = [] {
    TokenStream tokens = lex_attribute(kAllowAttributeText);
    // Tree 0 is `#` and tree 1 the bracket group. It is copied to the heap because `tokens` ends
    // with this initializer, which runs once.
    return new Group(*tokens.trees()[1].group());
  }();
  return *kBracket;
}

TokenStream allow_incompatible_msrv(TokenStream item) {
  if (!kAddsAllowAttribute) return item;
  TokenStream out;
  // Two trees are added. Counting pieces instead of trees leaves a host stream unresolved.
  out.reserve(2 + item.pieces().size());
  out.push(Punct('#', Spacing::Alone));
  out.push(allow_attribute());
  out.extend(tolvane::move(item));
  return out;
}

Result<TokenStream> try_cfg_macro(TokenStream input, const Version& version,
                                  const time::Today& today) {
  TOLVANE_TRY(Expr e, read_cfg_input(tolvane::move(input), today));
  return TokenStream(Ident(e.eval(version) ? "true" : "false", Span::call_site()));
}

Result<TokenStream> try_attr(Args args, TokenStream input, const Version& version) {
  if (!args.selector.eval(version)) {
    // Misplaced `const` is an error wherever the selector stands, not first on the compiler
    // where it comes true.
    if (args.action.kind == AttrAction::Kind::InsertConst) {
      TOLVANE_CHECK(constfn::check_fn_item(input, args.action.const_span));
    }
    return input;
  }
  if (args.action.kind == AttrAction::Kind::ApplyAttributes) {
    TokenStream out(Punct('#', Spacing::Alone));
    out.push(Group(Delimiter::Bracket,
                   always(tolvane::move(args.action.attributes), Span::call_site())));
    out.extend(tolvane::move(input));
    return allow_incompatible_msrv(tolvane::move(out));
  }
  TOLVANE_TRY(TokenStream rewritten,
              constfn::insert_const(tolvane::move(input), args.action.const_span));
  return allow_incompatible_msrv(tolvane::move(rewritten));
}

}  // namespace tolvane::expand
