// Finding the uses of the plug-in in lexed source, and reading their selectors as the plug-in
// would.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/token.h"
#include "src/error.h"
#include "src/expr.h"

namespace tolvane::uses {

enum class Kind : uint8_t {
  // `#[tolvane::since(1.34)]` and the other seven selector attributes.
  Selector,
  // `#[tolvane::attr(<selector>, <attributes or const>)]`.
  Attr,
  // `tolvane::cfg!(<selector>)`.
  Cfg,
};

struct Use {
  Kind kind;
  // The macro's name: `since`, `attr`, `cfg`, …
  std::string name;
  // The first and last token of the invocation, which is what the plug-in's call site covers:
  // the whole `#[…]` (or, inside `cfg_attr`, the attribute itself) or `tolvane::cfg!(…)`.
  Span begin;
  Span end;
  // What the plug-in is called with: the attribute's arguments, or the macro's input.
  TokenStream args;
};

// Every use at any depth, in source order: attributes written `tolvane::<macro>` or
// `::tolvane::<macro>`, also inside `cfg_attr(…)`, and `tolvane::cfg!` invocations. Uses whose
// arguments hold a `$` (inside `macro_rules!` bodies) are left out: their tokens are not final.
std::vector<Use> find(const TokenStream& stream);

// How the plug-in reads a use.
struct Reading {
  // The selector, or the error the plug-in would report (spans at the call site are Span 0).
  Result<Expr> selector;
  // For `attr`: whether it inserts `const`.
  bool inserts_const = false;
};

// Parses a use exactly as its entry point does, up to the point where the selector is evaluated.
Reading read(const Use& use);

// The part of the arguments that is the selector: for `attr` the arguments up to the first
// top-level comma, for the others all of them (a selector attribute's selector is its name
// followed by these in parentheses, or the bare name when there are none).
TokenStream selector_args(const Use& use);

}  // namespace tolvane::uses
