#include "src/token.h"

#include <string>

#include "host/utf8.h"

namespace tolvane::token {

namespace {

std::string char_text(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

}  // namespace

Result<Group> parse_paren(const Ident& introducer, IterImpl& iter) {
  const TokenTree* t = iter.peek();
  if (t == nullptr) {
    return Error(introducer.span(), "expected `(` after `" + introducer.to_string() + "`");
  }
  if (!t->is_group(Delimiter::Parenthesis)) return Error(t->span(), "expected `(`");
  return std::move(*iter.next()->group());
}

Status parse_punct(IterImpl& iter, char32_t ch) {
  std::optional<TokenTree> t = iter.next();
  if (t && t->is_punct(ch)) return Unit{};
  return Error(t ? t->span() : Span::call_site(), "expected `" + char_text(ch) + "`");
}

Result<Literal> parse_literal(IterImpl& iter) {
  std::optional<TokenTree> t = iter.next();
  if (t && t->literal() != nullptr) return *t->literal();
  return Error(t ? t->span() : Span::call_site(), "expected literal");
}

std::optional<Group> parse_optional_paren(IterImpl& iter) {
  const TokenTree* t = iter.peek();
  if (t == nullptr || !t->is_group(Delimiter::Parenthesis)) return std::nullopt;
  return std::move(*iter.next()->group());
}

bool parse_optional_punct(IterImpl& iter, char32_t ch) {
  const TokenTree* t = iter.peek();
  if (t == nullptr || !t->is_punct(ch)) return false;
  iter.next();
  return true;
}

std::optional<Span> parse_optional_keyword(IterImpl& iter, std::string_view keyword) {
  const TokenTree* t = iter.peek();
  if (t == nullptr || !t->is_ident(keyword)) return std::nullopt;
  return iter.next()->span();
}

Status parse_end(IterImpl& iter) {
  std::optional<TokenTree> t = iter.next();
  if (!t) return Unit{};
  return Error(t->span(), "unexpected token");
}

}  // namespace tolvane::token
