// What an attribute macro's input is when rustc applies a gate to a statement or an
// expression instead of an item. There a gate cannot do its work (rustc rejects the attribute,
// E0658, and runs the macro all the same), so the expansion also says where gates inside a
// function body go: `#[tolvane::gated]` on the enclosing item.
#pragma once

#include "base/token_stream.h"
#include "src/version.h"

namespace tolvane::statement {

inline constexpr char kNeedsGated[] =
    "tolvane's gates on statements and expressions are evaluated by `#[tolvane::gated]` on the "
    "enclosing item (under another path, name it: `#[tv::gated(tv)]`)";

// What an attribute macro's input starts, after its outer attributes.
enum class Start : uint8_t {
  // An item, or what may be one: a macro invocation, a contextual keyword, nothing at all.
  Item,
  // A `let` statement, or a call of a standard macro that no item can be (`println!(..);`).
  Let,
  // An expression, or an expression statement.
  Expression,
};

// Reads no more of `input` than its outer attributes and the path or keyword that follows
// them, seeing through invisible groups.
Start classify(const TokenStream& input);

// What the note goes by: `classify` where the compiler rejects every attribute macro on a
// statement or an expression (stable, beta), and an item everywhere on a nightly or development
// compiler, which takes them under `#![feature(proc_macro_hygiene, stmt_expr_attributes)]`, so
// that a gate works there as it always did. A nightly without those features says to add them.
Start place(const TokenStream& input, const Version& version);
// Whether `place` reads the input on `version`'s compiler.
bool reads_input(const Version& version);

// `expansion`, the macro's output for an input that starts `start`, as it goes back to rustc:
// unchanged for an item; behind a `compile_error!` at the call site for a `let`; for an expression,
// a block that holds the expansion as a statement and ends in that error, so that the expression's
// type is rustc's error type and it draws no further errors, in statement position as in an
// expression.
TokenStream note_misplaced(Start start, TokenStream expansion);

}  // namespace tolvane::statement
