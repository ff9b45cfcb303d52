// The arguments of `attr`: a selector, a comma, then `const` or the attributes to apply.
#pragma once

#include <variant>

#include "host/token.h"
#include "src/error.h"
#include "src/expr.h"

namespace tolvane {

// `InsertConst` holds the span of `const` in the arguments; `ApplyAttributes` every token after
// the comma, in order, with invisible groups dissolved.
struct AttrAction {
  struct InsertConst {
    Span span;
  };
  struct ApplyAttributes {
    TokenStream attributes;
  };
  std::variant<InsertConst, ApplyAttributes> kind;
};

struct Args {
  Expr selector;
  AttrAction action;
};

namespace attr {

// Reads `<selector> , const [,]` or `<selector> , <one or more tokens>`.
Result<Args> parse(TokenStream args);

}  // namespace attr
}  // namespace tolvane
