#include "src/lib.h"

#include "src/attr.h"
#include "src/expand.h"
#include "src/gated.h"

namespace tolvane {

namespace lib {

TokenStream stable(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("stable", std::move(args), std::move(item), v);
}
TokenStream beta(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("beta", std::move(args), std::move(item), v);
}
TokenStream nightly(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("nightly", std::move(args), std::move(item), v);
}
TokenStream since(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("since", std::move(args), std::move(item), v);
}
TokenStream before(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("before", std::move(args), std::move(item), v);
}
TokenStream not_(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("not", std::move(args), std::move(item), v);
}
TokenStream any(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("any", std::move(args), std::move(item), v);
}
TokenStream all(TokenStream args, TokenStream item, const Version& v) {
  return expand::cfg("all", std::move(args), std::move(item), v);
}

TokenStream attr(TokenStream args, TokenStream item, const Version& v) {
  Result<Args> parsed = attr::parse(std::move(args));
  if (!parsed.ok()) return parsed.take_error().into_compile_error();
  Result<TokenStream> out = expand::try_attr(parsed.take(), std::move(item), v);
  if (!out.ok()) return out.take_error().into_compile_error();
  return out.take();
}

TokenStream gated(TokenStream args, TokenStream item, const Version& v) {
  return gated::gated(std::move(args), std::move(item), v);
}

TokenStream cfg(TokenStream input, const Version& v) {
  Result<TokenStream> out = expand::try_cfg_macro(std::move(input), v);
  if (!out.ok()) return out.take_error().into_compile_error();
  return out.take();
}

}  // namespace lib

#define TOLVANE_ENTRY_Attribute(fn) lib::fn, nullptr
#define TOLVANE_ENTRY_FunctionLike(fn) nullptr, lib::fn
#define TOLVANE_ROW(name, fn, kind, gate) {name, MacroKind::kind, gate, TOLVANE_ENTRY_##kind(fn)},
const Macro kMacros[kMacroCount] = {TOLVANE_MACROS(TOLVANE_ROW)};
#undef TOLVANE_ROW

}  // namespace tolvane
