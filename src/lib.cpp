/*
 * Connects the macros' entry points to the code that expands them and builds the table through
 * which a host finds them. The selectors share one path that differs only in the name passed
 * along, while `attr`, `gated` and `cfg` each have their own. Where an expansion comes back as a
 * `Result`, its error is turned into `compile_error!` tokens here, so the caller receives a stream
 * either way.
 */
#include "src/lib.h"

#include "src/attr.h"
#include "src/expand.h"
#include "src/gated.h"
#include "src/statement.h"

namespace tolvane {

namespace {

// Where the input is no item, the expansion also says where gates inside a body go.
// The input is read after the arguments, as the host hands them over.
TokenStream selector(StrView name, TokenStream args, TokenStream item, const Version& v,
                     const time::Today& today) {
  if (!statement::reads_input(v))
    return expand::cfg(name, tolvane::move(args), tolvane::move(item), v, today);
  // Kept because the next call moves `item` away, while `place` still has to read it afterwards.
  const TokenStream input = item;
  TokenStream out = expand::cfg(name, tolvane::move(args), tolvane::move(item), v, today);
  return statement::note_misplaced(statement::place(input, v), tolvane::move(out));
}

}  // namespace

namespace lib {

TokenStream stable(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return selector("stable", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream beta(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return selector("beta", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream nightly(TokenStream args, TokenStream item, const Version& v,
                    const time::Today& today) {
  return selector("nightly", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream since(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return selector("since", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream before(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return selector("before", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream not_(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  // The name passed is the macro's own, `not`, without the underscore that the C++ function needs.
  return selector("not", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream any(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return selector("any", tolvane::move(args), tolvane::move(item), v, today);
}
TokenStream all(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return selector("all", tolvane::move(args), tolvane::move(item), v, today);
}

TokenStream attr(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  Result<Args> parsed = attr::parse(tolvane::move(args), today);
  // Has to come before `item` is moved into `try_attr`, and before the error check, because a
  // failed parse gets the note about its place too.
  const statement::Start start = statement::place(item, v);
  if (!parsed.ok())
    return statement::note_misplaced(start, parsed.take_error().into_compile_error());
  Result<TokenStream> out = expand::try_attr(parsed.take(), tolvane::move(item), v);
  if (!out.ok()) return statement::note_misplaced(start, out.take_error().into_compile_error());
  return statement::note_misplaced(start, out.take());
}

TokenStream gated(TokenStream args, TokenStream item, const Version& v, const time::Today& today) {
  return gated::gated(tolvane::move(args), tolvane::move(item), v, today);
}

TokenStream cfg(TokenStream input, const Version& v, const time::Today& today) {
  Result<TokenStream> out = expand::try_cfg_macro(tolvane::move(input), v, today);
  if (!out.ok()) return out.take_error().into_compile_error();
  return out.take();
}

}  // namespace lib

// These fill the last two fields of `Macro`, `attribute` and then `function`; the one that does
// not fit the kind stays null.
#define TOLVANE_ENTRY_Attribute(fn) lib::fn, nullptr
#define TOLVANE_ENTRY_FunctionLike(fn) nullptr, lib::fn
// The row for `cfg` becomes `{"cfg", MacroKind::FunctionLike, false, ItemReads::Nothing, nullptr,
// lib::cfg}`. The order must match the fields of `Macro`.
#define TOLVANE_ROW(name, fn, kind, gate, reads) \
  {name, MacroKind::kind, gate, ItemReads::reads, TOLVANE_ENTRY_##kind(fn)},
// The `extern` declaration in the header gives this constant external linkage; without it the
// array would be private to this source.
const Macro kMacros[kMacroCount] = {TOLVANE_MACROS(TOLVANE_ROW)};
#undef TOLVANE_ROW

}  // namespace tolvane
