#include "src/lib.h"

#include "src/attr.h"
#include "src/expand.h"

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

TokenStream cfg(TokenStream input, const Version& v) {
  Result<TokenStream> out = expand::try_cfg_macro(std::move(input), v);
  if (!out.ok()) return out.take_error().into_compile_error();
  return out.take();
}

}  // namespace lib

const Macro kMacros[kMacroCount] = {
    {"stable", MacroKind::Attribute, lib::stable, nullptr},
    {"beta", MacroKind::Attribute, lib::beta, nullptr},
    {"nightly", MacroKind::Attribute, lib::nightly, nullptr},
    {"since", MacroKind::Attribute, lib::since, nullptr},
    {"before", MacroKind::Attribute, lib::before, nullptr},
    {"not", MacroKind::Attribute, lib::not_, nullptr},
    {"any", MacroKind::Attribute, lib::any, nullptr},
    {"all", MacroKind::Attribute, lib::all, nullptr},
    {"attr", MacroKind::Attribute, lib::attr, nullptr},
    {"cfg", MacroKind::FunctionLike, nullptr, lib::cfg},
};

}  // namespace tolvane
