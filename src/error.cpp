/*
 * Builds errors that carry a first and a last span, and turns them into the tokens of a
 * compile_error invocation. The begin span goes on the name and bang, the end span on the braces
 * and message.
 */
#include "src/error.h"

namespace tolvane {

Error::Error(Span span, StrView message) : msg(message), begin(span), end(span) {}

Error::~Error() = default;

Error Error::spanning(Span begin, Span end, StrView message) {
  Error e(begin, message);
  e.end = end;
  return e;
}

Error Error::group(Group group, StrView message) {
  TokenStream::Iter it = group.stream().into_iter();
  Optional<TokenTree> first = it.next();
  Span begin = first ? first->span() : group.span();
  // With one tree the loop body never runs and both spans are equal; with none both are the
  // group's own.
  Span end = begin;
  while (Optional<TokenTree> t = it.next()) end = t->span();
  return spanning(begin, end, message);
}

TokenStream Error::into_compile_error() && {
  TokenStream out;
  out.push(Ident("compile_error", begin));
  Punct bang('!', Spacing::Alone);
  bang.set_span(begin);
  out.push(tolvane::move(bang));
  Literal message = Literal::string(msg);
  message.set_span(end);
  Group body(Delimiter::Brace, TokenStream(tolvane::move(message)));
  body.set_span(end);
  out.push(tolvane::move(body));
  return out;
}

}  // namespace tolvane
