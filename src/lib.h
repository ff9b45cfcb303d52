// The entry points of the ten macros and their registration table, which is what a host calls.
// No entry point fails: every error becomes a `compile_error!` invocation in the output.
#pragma once

#include <cstddef>

#include "host/token.h"
#include "src/version.h"

namespace tolvane {

namespace lib {

TokenStream stable(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream beta(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream nightly(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream since(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream before(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
// `not` is an operator keyword in C++.
TokenStream not_(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream any(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream all(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream attr(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION);
TokenStream cfg(TokenStream input, const Version& v = HOST_COMPILER_VERSION);

}  // namespace lib

enum class MacroKind : uint8_t { Attribute, FunctionLike };

// One row of the registration table. Attribute macros have `attribute`, `cfg` has `function`.
struct Macro {
  const char* name;
  MacroKind kind;
  TokenStream (*attribute)(TokenStream args, TokenStream item, const Version& v);
  TokenStream (*function)(TokenStream input, const Version& v);
};

inline constexpr size_t kMacroCount = 10;
// stable, beta, nightly, since, before, not, any, all, attr, cfg: in this order.
extern const Macro kMacros[kMacroCount];

}  // namespace tolvane
