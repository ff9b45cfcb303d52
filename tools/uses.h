// Finding the uses of the plug-in in lexed source, and reading their selectors as the plug-in
// would.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/token_stream.h"
#include "source/lexer.h"
#include "src/error.h"
#include "src/expr.h"
#include "tools/imports.h"

namespace tolvane::uses {

// What a use of the plug-in is.
enum class Kind : uint8_t {
  // `#[tolvane::since(1.34)]` and the other seven selector attributes.
  Selector,
  // `#[tolvane::attr(<selector>, <attributes or const>)]`.
  Attr,
  // `tolvane::cfg!(<selector>)`.
  Cfg,
};

// One use of the plug-in in the file: an attribute, or an invocation of `cfg!`.
struct Use {
  Kind kind;
  // The plug-in's name for the macro: `since`, `attr`, `cfg`, …, whatever the source calls it.
  std::string name;
  // The first and last token of the invocation, which is what the plug-in's call site covers:
  // the whole `#[…]` (or, inside `cfg_attr`, the attribute itself) or `tolvane::cfg!(…)`.
  Span begin;
  Span end;
  // What the plug-in is called with: the attribute's arguments, or the macro's input.
  TokenStream args;
  // Indices into the file's tokens: of the `#` and of the closing `]` of the attribute, or of
  // the first token of the macro's path and of its closing delimiter.
  uint32_t first = 0;
  uint32_t last = 0;
  // Carried by `cfg_attr(…)` rather than written as an attribute of its own.
  bool in_cfg_attr = false;
  // The name may be another crate's: a glob import of something else competes with the one of
  // the plug-in (or hides it), so only rustc can tell. Such a use is reported, never fixed.
  bool unsure = false;
};

// Every use at any depth, in source order: attributes whose path is a crate name followed by
// `::<macro>` (optionally after a leading `::`), a macro imported by name where the attribute
// stands, or a path through the package's own re-exports (`crate::__tv::since`,
// `$crate::__tv::since`, `self::…`, `super::…`, `inner::s`), also inside `cfg_attr(…)`, and
// invocations of `cfg!` under those names. Uses whose
// arguments hold a `$` (inside `macro_rules!` bodies) are left out: their tokens are not final.
// Only the tokens of the uses are turned into trees, so memory follows the uses, not the file.
std::vector<Use> find(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& tokens,
                      const imports::Names& names = imports::Names());

// How the plug-in reads a use.
struct Reading {
  // The selector, or the error the plug-in would report (spans at the call site are Span 0).
  Result<Expr> selector;
  // For `attr`: whether it inserts `const`.
  bool inserts_const = false;
};

// Parses a use exactly as its entry point does, up to the point where the selector is evaluated;
// a malformed date's message gives `today` as its example.
Reading read(const Use& use, Date today);

// The part of the arguments that is the selector: for `attr` the arguments up to the first
// top-level comma, for the others all of them (a selector attribute's selector is its name
// followed by these in parentheses, or the bare name when there are none).
TokenStream selector_args(const Use& use);

}  // namespace tolvane::uses
