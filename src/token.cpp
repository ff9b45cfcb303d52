/*
 * Takes tokens one at a time off the front of a cursor. The optional readers and `parse_paren`
 * leave a token they do not want in place, while `parse_punct`, `parse_literal` and `parse_end`
 * consume it even when they fail. Errors point at the offending token, or at the introducer or the
 * call site once the input has run out.
 */
#include "src/token.h"

#include "base/utf8.h"

namespace tolvane::token {

namespace {

String char_text(char32_t c) {
  String s;
  utf8::append(s, c);
  return s;
}

}  // namespace

Result<Group> parse_paren(const Ident& introducer, Cursor& iter) {
  return parse_paren(introducer.to_string(), introducer.span(), iter);
}

Result<Group> parse_paren(StrView introducer, Span introducer_span, Cursor& iter) {
  const TokenTree* t = iter.peek();
  if (t == nullptr) return Error(introducer_span, "expected `(` after `" + introducer + "`");
  if (!t->is_group(Delimiter::Parenthesis)) return Error(t->span(), "expected `(`");
  // The peek has already shown a parenthesis group, so neither `next()` nor `group()` needs a
  // check here.
  return tolvane::move(*iter.next()->group());
}

Status parse_punct(Cursor& iter, char32_t ch) {
  const TokenTree* t = iter.peek();
  if (t == nullptr) return Error(Span::call_site(), "expected `" + char_text(ch) + "`");
  bool ok = t->is_punct(ch);
  // The match and the span are copied out first, so that `t` is not read after the cursor has
  // moved.
  Span span = t->span();
  iter.skip();
  if (ok) return Unit{};
  return Error(span, "expected `" + char_text(ch) + "`");
}

Result<Literal> parse_literal(Cursor& iter) {
  Optional<TokenTree> t = iter.next();
  if (t && t->literal() != nullptr) return *t->literal();
  return Error(t ? t->span() : Span::call_site(), "expected literal");
}

Optional<Group> parse_optional_paren(Cursor& iter) {
  const TokenTree* t = iter.peek();
  if (t == nullptr || !t->is_group(Delimiter::Parenthesis)) return kNone;
  return tolvane::move(*iter.next()->group());
}

bool parse_optional_punct(Cursor& iter, char32_t ch) {
  const TokenTree* t = iter.peek();
  if (t == nullptr || !t->is_punct(ch)) return false;
  iter.skip();
  return true;
}

Optional<Span> parse_optional_keyword(Cursor& iter, StrView keyword) {
  const TokenTree* t = iter.peek();
  if (t == nullptr || !t->is_ident(keyword)) return kNone;
  Span span = t->span();
  iter.skip();
  return span;
}

Status parse_end(Cursor& iter) {
  const TokenTree* t = iter.peek();
  if (t == nullptr) return Unit{};
  Span span = t->span();
  iter.skip();
  return Error(span, "unexpected token");
}

}  // namespace tolvane::token
