// One gate inside an item, for `#[tolvane::gated]`'s walk (src/gated.cpp): whether an attribute
// is a gate, what it comes to, whether rustc's `cfg` can stand where it is, and the tokens it
// becomes there. Nothing here keeps state.
#pragma once

#include "host/token.h"
#include "src/error.h"
#include "src/version.h"

namespace tolvane::gated {

// No index: a gate's name or a closing `>` not found.
inline constexpr size_t kNone = static_cast<size_t>(-1);

// Where the trees of a group stand, which decides what rustc's `cfg` and lint attributes take
// there. An invisible group stands where its contents stand.
enum class Place : uint8_t {
  // The gated item's own trees: its attributes, generics, where clause.
  Item,
  // The body of a struct, enum, union or struct-like variant: fields and variants.
  Fields,
  // The body of a `match`: arms.
  Arms,
  // Any other brace group: statements, items, struct-expression fields.
  Block,
  // A parenthesis or bracket group: parameters, tuple fields, elements, arguments.
  List,
};

// Trees read in place: lent by the host, or held by a frame or a caller.
struct Trees {
  const TokenTree* p = nullptr;
  size_t n = 0;

  Trees() = default;
  Trees(const Vec<TokenTree>& v) : p(v.data()), n(v.size()) {}
  size_t size() const { return n; }
  const TokenTree& operator[](size_t i) const {
    TOLVANE_ASSERT(i < n);
    return p[i];
  }
};

// Whether a joint `::` starts at `i`.
inline bool is_path_sep(Trees t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct(':') && t[i].punct()->spacing() == Spacing::Joint &&
         t[i + 1].is_punct(':');
}

// Whether an outer attribute, `#` and a bracket group, starts at `i`.
inline bool is_attribute_at(Trees t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct('#') && t[i + 1].is_group(Delimiter::Bracket);
}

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
size_t match_gate(Trees t, const Prefix& prefix);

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

// What the gate whose macro name is `t[name_at]` comes to under `version`; an error of the
// selector's readers that has no place of its own is placed at the gate.
Result<Outcome> evaluate(const Vec<TokenTree>& t, size_t name_at, const Version& version);

// Whether rustc's `cfg` can stand at the gate at `t[i]`, in a group at `place`, else the error
// that says what to do, spanning `begin` to `end`.
Status check_place(Trees t, Place place, size_t i, Span begin, Span end);

// Whether a kept gate at `t[i]` leaves the lint-allowing attribute: in a build that adds it,
// where rustc takes a lint attribute, which is everywhere a gate can be but on a macro invocation
// in statement or item position, where it is an unused attribute.
bool takes_lint_attribute(Trees t, Place place, size_t i);

// `cfg(any())`, every token at `span`.
Vec<TokenTree> never(Span span);

// `cfg_attr(all(), <attributes>)`, the new tokens at `span`.
Vec<TokenTree> always(TokenStream attributes, Span span);

// `[<contents>]` at `span`.
Group bracket(Vec<TokenTree> contents, Span span);

// Appends the lint-allowing attribute, `#` and the bracket group every kept item shares.
void push_allow(Vec<TokenTree>& out);

}  // namespace tolvane::gated
