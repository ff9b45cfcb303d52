// The arguments of `attr`: a selector, a comma, then `const` or the attributes to apply.
#pragma once

#include "base/token_stream.h"
#include "src/error.h"
#include "src/expr.h"

namespace tolvane {

// `InsertConst` holds the span of `const` in the arguments (`const_span`); `ApplyAttributes`
// every token after the comma, in order, with invisible groups dissolved (`attributes`).
struct AttrAction {
  enum class Kind : uint8_t { InsertConst, ApplyAttributes };
  Kind kind = Kind::InsertConst;
  Span const_span;
  TokenStream attributes;

  static AttrAction insert_const(Span span) { return AttrAction{Kind::InsertConst, span, {}}; }
  static AttrAction apply_attributes(TokenStream attributes) {
    return AttrAction{Kind::ApplyAttributes, {}, tolvane::move(attributes)};
  }
};

struct Args {
  Expr selector;
  AttrAction action;
};

namespace attr {

// Reads `<selector> , const [,]` or `<selector> , <one or more tokens>`; `today` as for
// `expr::parse`.
Result<Args> parse(TokenStream args, const time::Today& today);

}  // namespace attr
}  // namespace tolvane
