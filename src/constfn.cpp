#include "src/constfn.h"

#include "src/iter.h"

namespace tolvane::constfn {

Qualifiers from_ident(const Ident& ident) {
  const String& text = ident.to_string();
  if (text == "async") return Qualifiers::AfterAsync;
  if (text == "unsafe") return Qualifiers::AfterUnsafe;
  if (text == "extern") return Qualifiers::AfterExtern;
  return Qualifiers::Empty;
}

Result<TokenStream> insert_const(TokenStream item, Span const_span) {
  IterImpl iter(std::move(item));
  TokenStream out;
  Vec<TokenTree> held;
  Qualifiers state = Qualifiers::Empty;
  while (Optional<TokenTree> t = iter.next()) {
    if (t->is_ident("fn")) {
      out.push(Ident("const", const_span));
      for (TokenTree& h : held) out.push(std::move(h));
      out.push(std::move(*t));
      iter.drain_into(out);
      return out;
    }
    if (const Ident* ident = t->ident()) {
      Qualifiers q = from_ident(*ident);
      if (q > state) {
        state = q;
        held.push_back(std::move(*t));
        continue;
      }
    } else if (t->literal() != nullptr && state == Qualifiers::AfterExtern) {
      state = Qualifiers::AfterAbi;
      held.push_back(std::move(*t));
      continue;
    }
    state = Qualifiers::Empty;
    for (TokenTree& h : held) out.push(std::move(h));
    held.clear();
    out.push(std::move(*t));
  }
  return Error(const_span, "only allowed on a fn item");
}

}  // namespace tolvane::constfn
