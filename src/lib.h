// The entry points of the macros and their registration table, which is what a host calls.
// No entry point fails: every error becomes a `compile_error!` invocation in the output.
#pragma once

#include <cstddef>

#include "host/token.h"
#include "src/time.h"
#include "src/version.h"

namespace tolvane {

// The macros in their order of registration: the one list of them, which the declarations
// below, the registration table, the C interface and the hosts all follow. Each row is
// X(<name>, <entry point in `lib`>, <MacroKind>, <whether `gated` rewrites it inside an item>).
// `not` is an operator keyword in C++, hence `not_`.
#define TOLVANE_MACROS(X)                \
  X("stable", stable, Attribute, true)   \
  X("beta", beta, Attribute, true)       \
  X("nightly", nightly, Attribute, true) \
  X("since", since, Attribute, true)     \
  X("before", before, Attribute, true)   \
  X("not", not_, Attribute, true)        \
  X("any", any, Attribute, true)         \
  X("all", all, Attribute, true)         \
  X("attr", attr, Attribute, true)       \
  X("cfg", cfg, FunctionLike, false)     \
  X("gated", gated, Attribute, false)

enum class MacroKind : uint8_t { Attribute, FunctionLike };

namespace lib {

// Each evaluates against `v` and gives `today` as the example of a malformed date.
#define TOLVANE_DECLARE_Attribute(fn)                                                          \
  TokenStream fn(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION, \
                 const time::Today& today = time::Today::from_environment());
#define TOLVANE_DECLARE_FunctionLike(fn)                                      \
  TokenStream fn(TokenStream input, const Version& v = HOST_COMPILER_VERSION, \
                 const time::Today& today = time::Today::from_environment());
#define TOLVANE_DECLARE(name, fn, kind, gate) TOLVANE_DECLARE_##kind(fn)
TOLVANE_MACROS(TOLVANE_DECLARE)
#undef TOLVANE_DECLARE

}  // namespace lib

// One row of the registration table. Attribute macros have `attribute`, function-like ones
// `function`.
struct Macro {
  const char* name;
  MacroKind kind;
  // Whether it is a gate inside `#[tolvane::gated]`.
  bool gate;
  TokenStream (*attribute)(TokenStream args, TokenStream item, const Version& v,
                           const time::Today& today);
  TokenStream (*function)(TokenStream input, const Version& v, const time::Today& today);
};

#define TOLVANE_COUNT(name, fn, kind, gate) +1
inline constexpr size_t kMacroCount = 0 TOLVANE_MACROS(TOLVANE_COUNT);
#undef TOLVANE_COUNT
extern const Macro kMacros[kMacroCount];

}  // namespace tolvane
