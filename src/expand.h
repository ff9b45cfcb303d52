// The expansions behind the entry points. Each takes the version to evaluate against, which is
// the build's HOST_COMPILER_VERSION everywhere but in tests and fuzzers, and the example date of
// the date messages (see `time::Today`), which a test fixes.
#pragma once

#include "base/token_stream.h"
#include "src/attr.h"
#include "src/error.h"
#include "src/expr.h"
#include "src/time.h"
#include "src/version.h"

namespace tolvane::expand {

// The selector of a selector attribute: `name` followed by `(args)` (nothing when `args` is
// empty), read in full. What `try_cfg` evaluates, and what a second host reads to judge a use.
Result<Expr> read_selector(StrView name, TokenStream args, const time::Today& today);
// The selector of `cfg!(input)`, read in full: what `try_cfg_macro` evaluates.
Result<Expr> read_cfg_input(TokenStream input, const time::Today& today);

// `try_cfg`, with an error turned into its `compile_error!` output.
TokenStream cfg(StrView name, TokenStream args, TokenStream item,
                const Version& version = HOST_COMPILER_VERSION,
                const time::Today& today = time::Today::from_environment());
// Reads `name` followed by `(args)` (nothing when `args` is empty) as one selector, requires
// nothing more, and gives the item behind the lint-allowing prefix when it holds, else nothing.
Result<TokenStream> try_cfg(StrView name, TokenStream args, TokenStream item,
                            const Version& version = HOST_COMPILER_VERSION,
                            const time::Today& today = time::Today::from_environment());
// `#[allow(clippy::incompatible_msrv)]` followed by the item's trees, unchanged; the trees alone
// in a build without the attribute.
TokenStream allow_incompatible_msrv(TokenStream item);

// Whether kept code gets the lint-allowing attribute. A build for `tolvane check --clippy`
// (`-DTOLVANE_NO_MSRV_ALLOW`) leaves it out everywhere, so that clippy judges kept code by the MSRV
// it is given (inside `gated`, an attribute that changes no lint stands in its place).
#ifdef TOLVANE_NO_MSRV_ALLOW
inline constexpr bool kAddsAllowAttribute = false;
#else
inline constexpr bool kAddsAllowAttribute = true;
#endif

// The attribute every kept item gets, as text: the one source of its tokens here and of what
// hosts splice in for the C interface's ALLOW record.
inline constexpr char kAllowAttributeText[] = "#[allow(clippy::incompatible_msrv)]";

// `cfg(any())`, which removes what it stands on on every compiler, every token at `span`.
TokenStream never(Span span);
// `cfg(all())`, which keeps what it stands on on every compiler and changes nothing else, every
// token at `span`.
TokenStream inert(Span span);
// `cfg_attr(all(), <attributes>)`, which applies the comma-separated `attributes` on every
// compiler, every new token at `span`.
TokenStream always(TokenStream attributes, Span span);

// The bracket group of that attribute, made once from the text and shared by every kept item:
// a stream holds it by sharing its contents, so a host can tell it by `contents()` identity.
const Group& allow_attribute();
// `cfg!(input)`: the identifier `true` or `false` at the call site.
Result<TokenStream> try_cfg_macro(TokenStream input, const Version& version = HOST_COMPILER_VERSION,
                                  const time::Today& today = time::Today::from_environment());
// False: the item unchanged (for `const`, an error unless it is a function item). True: the
// item behind the prefix, with `#[cfg_attr(all(), …)]` carrying the attributes, or rewritten by
// `insert_const`.
Result<TokenStream> try_attr(Args args, TokenStream input,
                             const Version& version = HOST_COMPILER_VERSION);

}  // namespace tolvane::expand
