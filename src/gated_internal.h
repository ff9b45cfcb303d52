// The internal interface of `#[tolvane::gated]` (src/gated.h), between its two halves: the walk
// over the item that finds each gate and rebuilds the groups that change (src/gated.cpp), and one
// gate (src/gated_gate.cpp): whether an attribute is a gate, what it comes to, and the tokens it
// becomes. It holds what the walk needs of a gate and nothing else; no other file includes it.
// Where a gate stands is the grammar's question (src/grammar.h). Nothing here keeps state.
#pragma once

#include "base/token_stream.h"
#include "src/error.h"
#include "src/time.h"
#include "src/version.h"

namespace tolvane::gated {

// No index: a gate's name not found.
inline constexpr size_t kNone = static_cast<size_t>(-1);

// The trees from `from` on, moved out of `trees`.
TokenStream stream_of(Vec<TokenTree>& trees, size_t from = 0);

// The path a gate is written under: `tolvane`, `tv`, `$crate::__tv`.
struct Prefix {
  Vec<String> segments;
};

// `tolvane` for no arguments, else a path: identifiers joined by `::`, perhaps behind one (a
// gate may always be written with a leading `::`).
Result<Prefix> parse_prefix(TokenStream args);

// The index of the gate's macro name in an attribute's trees, or kNone when the attribute is no
// gate under `prefix`.
size_t match_gate(const Vec<TokenTree>& t, const Prefix& prefix);

// What one gate comes to.
struct Outcome {
  enum class Kind : uint8_t { Keep, Drop, Attributes, Const };
  Kind kind = Kind::Keep;
  // For `Attributes`: what to apply; empty when the selector is false.
  TokenStream attributes;
  // For `Const`: the span of `const` and whether the selector holds.
  Span const_span;
  bool holds = false;
};

// What the gate whose macro name is `t[name_at]` comes to under `version` (`today` as for
// `expr::parse`); an error of the
// selector's readers that has no place of its own is placed at the gate.
Result<Outcome> evaluate(const Vec<TokenTree>& t, size_t name_at, const Version& version,
                         const time::Today& today);

// `[<contents>]` at `span`.
Group bracket(TokenStream contents, Span span);

// Appends the lint-allowing attribute: `#` and its brackets at `span`, the lint's name at the
// call site. A build without that attribute appends `#[cfg(all())]` in its place, its words at
// the call site, so that a kept block has an attribute in both builds.
void push_allow(Vec<TokenTree>& out, Span span);

// Appends `#[a]` for each attribute of the comma-separated list `attributes`, the new tokens at
// `span`.
void push_attributes(Vec<TokenTree>& out, TokenStream attributes, Span span);

}  // namespace tolvane::gated
