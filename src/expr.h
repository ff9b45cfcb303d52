// Selector expressions: their tree, the parser that reads them from a cursor, and evaluation.
//
// Parsing recurses once per level of `not`/`any`/`all`; nesting deeper than `kMaxDepth` is
// rejected with an error instead of exhausting the native stack. Evaluation and destruction of a
// tree recurse to the same depth, which the limit therefore also bounds.
#pragma once

#include "src/bound.h"
#include "src/error.h"
#include "src/iter.h"
#include "src/release.h"
#include "src/time.h"
#include "src/version.h"

namespace tolvane {

// One node of a selector: its kind and the fields that kind uses.
struct Expr {
  static constexpr bool relocatable = true;

  enum class Kind : uint8_t {
    Stable,   // `stable`
    Beta,     // `beta`
    Nightly,  // `nightly`
    Date,     // `nightly(<date>)`: `date`
    Since,    // `since(<bound>)`: `bound`
    Before,   // `before(<bound>)`: `bound`
    Release,  // `stable(<release>)`: `release`
    Not,      // `not(<selector>)`: `list` holds exactly the one operand
    Any,      // `any(...)`: `list`
    All,      // `all(...)`: `list`
  };
  Kind kind = Kind::Stable;
  tolvane::Date date;
  Bound bound;
  tolvane::Release release;
  Vec<Expr> list;

  static Expr of(Kind kind) {
    Expr e;
    e.kind = kind;
    return e;
  }

  // Decides the selector for `v`; `any`/`all` stop at the first child that settles them.
  bool eval(const Version& v) const;
};

namespace expr {

// How deeply `not`, `any` and `all` may nest.
inline constexpr int kMaxDepth = 256;
// The message for selectors nested deeper than `kMaxDepth`.
inline constexpr const char* kTooDeep = "selector nested too deeply";

// Reads exactly one selector; what follows is the caller's to check. `today` is the example in
// the message of a malformed date.
Result<Expr> parse(Cursor& iter, const time::Today& today);

}  // namespace expr
}  // namespace tolvane
