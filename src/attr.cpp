/*
 * Splits the arguments of `attr` with one cursor, each step starting where the last one stopped:
 * selector, comma, action.
 */
#include "src/attr.h"

#include "src/iter.h"
#include "src/token.h"

namespace tolvane::attr {

Result<Args> parse(TokenStream args, const time::Today& today) {
  Cursor iter(tolvane::move(args));
  TOLVANE_TRY(Expr selector, expr::parse(iter, today));
  TOLVANE_CHECK(token::parse_punct(iter, ','));
  if (iter.peek() == nullptr) return Error(Span::call_site(), "expected one or more attrs");
  // A leading `const` settles the action, so `const, inline` is an error at `inline`, not two
  // attributes.
  if (Optional<Span> span = token::parse_optional_keyword(iter, "const")) {
    (void)token::parse_optional_punct(iter, ',');
    TOLVANE_CHECK(token::parse_end(iter));
    return Args{tolvane::move(selector), AttrAction::insert_const(*span)};
  }
  return Args{tolvane::move(selector), AttrAction::apply_attributes(iter.drain())};
}

}  // namespace tolvane::attr
