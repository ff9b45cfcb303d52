// The entry points of the macros and their registration table, which is what a host calls.
// No entry point fails: every error becomes a `compile_error!` invocation in the output.
#pragma once

#include <cstddef>

#include "base/token_stream.h"
#include "src/time.h"
#include "src/version.h"

namespace tolvane {

// The macros in their order of registration: the one list of them, which the declarations
// below, the registration table, the C interface and the hosts all follow. Each row is
// X(<name>, <entry point in `lib`>, <MacroKind>, <whether `gated` rewrites it inside an item>,
//   <ItemReads: how far it reads its item>).
// `not` is an operator keyword in C++, hence `not_`.
#define TOLVANE_MACROS(X)                             \
  X("stable", stable, Attribute, true, UpToFirstFn)   \
  X("beta", beta, Attribute, true, UpToFirstFn)       \
  X("nightly", nightly, Attribute, true, UpToFirstFn) \
  X("since", since, Attribute, true, UpToFirstFn)     \
  X("before", before, Attribute, true, UpToFirstFn)   \
  X("not", not_, Attribute, true, UpToFirstFn)        \
  X("any", any, Attribute, true, UpToFirstFn)         \
  X("all", all, Attribute, true, UpToFirstFn)         \
  X("attr", attr, Attribute, true, UpToFirstFn)       \
  X("cfg", cfg, FunctionLike, false, Nothing)         \
  X("gated", gated, Attribute, false, Whole)

enum class MacroKind : uint8_t { Attribute, FunctionLike };

// How far a macro reads its item, so that a host can hand over no more than that at first:
// - `Nothing`: it takes none (a function-like macro);
// - `UpToFirstFn`: no top-level tree after the item's first top-level `fn` (a selector reads
//   the outer attributes and the word or path after them, to tell an item from a statement;
//   `attr(…, const)` the qualifiers before the `fn`);
// - `Whole`: all of it.
enum class ItemReads : uint8_t { Nothing, UpToFirstFn, Whole };

namespace lib {

// Each evaluates against `v` and gives `today` as the example of a malformed date.
#define TOLVANE_DECLARE_Attribute(fn)                                                          \
  TokenStream fn(TokenStream args, TokenStream item, const Version& v = HOST_COMPILER_VERSION, \
                 const time::Today& today = time::Today::from_environment());
#define TOLVANE_DECLARE_FunctionLike(fn)                                      \
  TokenStream fn(TokenStream input, const Version& v = HOST_COMPILER_VERSION, \
                 const time::Today& today = time::Today::from_environment());
#define TOLVANE_DECLARE(name, fn, kind, gate, reads) TOLVANE_DECLARE_##kind(fn)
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
  ItemReads reads;
  TokenStream (*attribute)(TokenStream args, TokenStream item, const Version& v,
                           const time::Today& today);
  TokenStream (*function)(TokenStream input, const Version& v, const time::Today& today);
};

#define TOLVANE_COUNT(name, fn, kind, gate, reads) +1
inline constexpr size_t kMacroCount = 0 TOLVANE_MACROS(TOLVANE_COUNT);
#undef TOLVANE_COUNT
extern const Macro kMacros[kMacroCount];

}  // namespace tolvane
