// Inserting `const` in front of the qualifiers that directly precede a function's `fn`.
#pragma once

#include <cstdint>

#include "base/token_stream.h"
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

// The error of `const` asked for on anything but a function item, at `const_span`.
Error no_fn_item(Span const_span);

// AfterAsync for `async`, AfterUnsafe for `unsafe`, AfterExtern for `extern`, else Empty.
Qualifiers from_ident(const Ident& ident);

// The function item with a new `const` (spanned `const_span`) before the run of qualifiers that
// precedes its `fn`; every other token is kept once, in order. Invisible groups are looked into
// only up to the `fn`: those it lies in are dissolved, every tree after it passes as it came.
// Linear in the item's length. `no_fn_item` when the item is no function item (see
// `check_fn_item`).
Result<TokenStream> insert_const(TokenStream item, Span const_span);

// Whether the item is a function item: its first top-level `fn`, invisible groups seen through,
// is preceded only by outer attributes, a visibility, qualifiers (`const`, `async`, `unsafe`,
// `extern` and its ABI, `default`, `safe`). Else `no_fn_item`.
Status check_fn_item(TokenStream item, Span const_span);

}  // namespace constfn
}  // namespace tolvane
