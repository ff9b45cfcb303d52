// Inserting `const` in front of the qualifiers that directly precede a function's `fn`.
#pragma once

#include <cstdint>

#include "host/token.h"
#include "src/error.h"

namespace tolvane {

// What the qualifier scan has held back, ordered by these numbers.
enum class Qualifiers : uint8_t {
  Empty = 0,
  AfterAsync = 1,
  AfterUnsafe = 2,
  AfterExtern = 3,
  AfterAbi = 4
};

namespace constfn {

// AfterAsync for `async`, AfterUnsafe for `unsafe`, AfterExtern for `extern`, else Empty.
Qualifiers from_ident(const Ident& ident);

// The item with a new `const` (spanned `const_span`) before the run of qualifiers that precedes
// its first top-level `fn`; every other token is kept once, in order. Linear in the item's
// length. "only allowed on a fn item" at `const_span` when there is no top-level `fn`.
Result<TokenStream> insert_const(TokenStream item, Span const_span);

}  // namespace constfn
}  // namespace tolvane
