// `#[tolvane::gated]`: the gates inside an item, evaluated and rewritten into what rustc's own
// `cfg` does at that place, so that fields, variants, match arms, statements, parameters and
// elements can be gated where an attribute macro cannot run.
//
// Where each gate stands is the grammar's answer (src/grammar.h) over a flat view of the item;
// the output is rebuilt only in the groups that hold a change, with explicit stacks throughout:
// nesting depth costs heap memory, never native stack, and every tree is looked at a bounded
// number of times.
#pragma once

#include "base/token_stream.h"
#include "src/error.h"
#include "src/time.h"
#include "src/version.h"

namespace tolvane::gated {

// The messages of the places where rustc's `cfg` cannot stand, and of a malformed prefix.
inline constexpr char kLoneExpression[] =
    "a gate cannot stand on an expression here: gate the whole statement, or use "
    "`tolvane::cfg!(...)` in the expression";
inline constexpr char kOperatorStatement[] =
    "a gate cannot stand on an assignment, binary, cast or range expression: put the statement "
    "in a block and gate that, `#[...] { ... }`";
inline constexpr char kOperatorElement[] =
    "a gate cannot stand on an assignment, binary, cast or range expression: put the element in "
    "a block and gate that, `#[...] { ... }`";
inline constexpr char kWherePredicate[] =
    "a gate cannot stand on a `where` predicate, which takes no attributes on stable Rust: gate "
    "the whole item";
inline constexpr char kConstInCfgAttr[] =
    "`attr(..., const)` cannot be carried by `cfg_attr`: write it as an attribute of its own";
inline constexpr char kSelectorAsPrefix[] =
    "`gated` takes no selector, only the path tolvane is used under (like `tv`): write the gates "
    "on the fields, variants, arms and statements inside the item";
inline constexpr char kBadPrefix[] =
    "expected the path tolvane is used under, like `tv` or `$crate::tv`";

// `try_gated`, with an error turned into its `compile_error!` output.
TokenStream gated(TokenStream args, TokenStream item,
                  const Version& version = HOST_COMPILER_VERSION,
                  const time::Today& today = time::Today::from_environment());

// The item with every gate inside it (an outer attribute `#[<prefix>::<selector macro>…]` or
// `#[<prefix>::attr(…)]`, also one carried by `cfg_attr` at any depth) rewritten: a false gate
// becomes `#[cfg(any())]` at the gate, a true one the lint-allowing attribute (nothing on a macro
// invocation, where rustc calls it unused, and nothing in a macro call's arguments); `attr`
// becomes its attributes, one `#[…]` each, or nothing, or makes the fn after it `const`. Where
// rustc's `cfg` cannot stand, the error says what to do, at the gate; in a macro's matcher, and
// where the selector holds a metavariable, a gate stays as written. Every tree in a group without
// a change goes back as it came; a rebuilt invisible group that needs its grouping (an
// expression, type or pattern of several tokens) becomes a parenthesis at its span. `args` names
// the prefix (a path, `tolvane` when empty; a leading `::` is always allowed). An item without
// gates comes back as it came. `today` as for `expr::parse`.
Result<TokenStream> try_gated(TokenStream args, TokenStream item,
                              const Version& version = HOST_COMPILER_VERSION,
                              const time::Today& today = time::Today::from_environment());

}  // namespace tolvane::gated
