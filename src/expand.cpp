#include "src/expand.h"

#include "src/constfn.h"
#include "src/expr.h"
#include "src/iter.h"
#include "src/token.h"

namespace tolvane::expand {

TokenStream cfg(StrView name, TokenStream args, TokenStream item, const Version& version) {
  Result<TokenStream> r = try_cfg(name, std::move(args), std::move(item), version);
  if (!r.ok()) return r.take_error().into_compile_error();
  return r.take();
}

Result<TokenStream> try_cfg(StrView name, TokenStream args, TokenStream item,
                            const Version& version) {
  TokenStream selector(Ident(name, Span::call_site()));
  if (!args.is_empty()) selector.push(Group(Delimiter::Parenthesis, std::move(args)));
  IterImpl iter(std::move(selector));
  TOLVANE_TRY(Expr e, expr::parse(iter));
  TOLVANE_CHECK(token::parse_end(iter));
  if (!e.eval(version)) return TokenStream();
  return allow_incompatible_msrv(std::move(item));
}

namespace {

// `[allow(clippy::incompatible_msrv)]`, made once: a group's contents are shared and never
// changed, so every kept item shares these instead of making and freeing nine tokens a call.
// Never freed, so that no call can meet it destroyed while the program exits.
const Group& allow_attribute() {
  static const Group* const kBracket = [] {
    TokenStream path;
    path.push(Ident("clippy", Span::call_site()));
    path.push(Punct(':', Spacing::Joint));
    path.push(Punct(':', Spacing::Alone));
    path.push(Ident("incompatible_msrv", Span::call_site()));
    TokenStream attribute(Ident("allow", Span::call_site()));
    attribute.push(Group(Delimiter::Parenthesis, std::move(path)));
    return new Group(Delimiter::Bracket, std::move(attribute));
  }();
  return *kBracket;
}

}  // namespace

TokenStream allow_incompatible_msrv(TokenStream item) {
  TokenStream out(Punct('#', Spacing::Alone));
  out.push(allow_attribute());
  out.extend(std::move(item));
  return out;
}

Result<TokenStream> try_cfg_macro(TokenStream input, const Version& version) {
  IterImpl iter(std::move(input));
  TOLVANE_TRY(Expr e, expr::parse(iter));
  TOLVANE_CHECK(token::parse_end(iter));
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
    TokenStream condition(Ident("all", Span::call_site()));
    condition.push(Group(Delimiter::Parenthesis, TokenStream()));
    condition.push(Punct(',', Spacing::Alone));
    condition.extend(std::move(args.action.attributes));
    TokenStream cfg_attr(Ident("cfg_attr", Span::call_site()));
    cfg_attr.push(Group(Delimiter::Parenthesis, std::move(condition)));
    TokenStream out(Punct('#', Spacing::Alone));
    out.push(Group(Delimiter::Bracket, std::move(cfg_attr)));
    out.extend(std::move(input));
    return allow_incompatible_msrv(std::move(out));
  }
  TOLVANE_TRY(TokenStream rewritten,
              constfn::insert_const(std::move(input), args.action.const_span));
  return allow_incompatible_msrv(std::move(rewritten));
}

}  // namespace tolvane::expand
