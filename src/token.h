// The token readers: each expects, or optionally accepts, one kind of token on a cursor.
#pragma once

#include "src/error.h"
#include "src/iter.h"

namespace tolvane::token {

// The parenthesis group that follows; "expected `(`" at any other token (left in the cursor),
// or "expected `(` after `<introducer>`" at the introducer when nothing follows.
Result<Group> parse_paren(const Ident& introducer, Cursor& iter);
// The same for an introducer that is no longer at hand as a token: its text and span.
Result<Group> parse_paren(StrView introducer, Span introducer_span, Cursor& iter);
// Consumes the next token; "expected `<ch>`" unless it is a punct `ch` (spacing ignored).
Status parse_punct(Cursor& iter, char32_t ch);
// Consumes the next token; "expected literal" unless it is a literal.
Result<Literal> parse_literal(Cursor& iter);
// Consumes and returns a parenthesis group only if one is next.
Optional<Group> parse_optional_paren(Cursor& iter);
// Consumes a punct `ch` only if one is next, and says whether it did.
bool parse_optional_punct(Cursor& iter, char32_t ch);
// Consumes an identifier whose text is exactly `keyword` only if one is next; its span.
Optional<Span> parse_optional_keyword(Cursor& iter, StrView keyword);
// "unexpected token" at the next token, if there is one.
Status parse_end(Cursor& iter);

}  // namespace tolvane::token
