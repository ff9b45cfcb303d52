// Selector expressions: their tree, the parser that reads them from a cursor, and evaluation.
//
// Parsing recurses once per level of `not`/`any`/`all`; nesting deeper than `kMaxDepth` is
// rejected with an error instead of exhausting the native stack. Evaluation and destruction of a
// tree recurse to the same depth, which the limit therefore also bounds.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "src/bound.h"
#include "src/error.h"
#include "src/iter.h"
#include "src/release.h"
#include "src/version.h"

namespace tolvane {

struct Expr {
  struct Stable {};
  struct Beta {};
  struct Nightly {};
  struct Date {
    tolvane::Date date;
  };
  struct Since {
    Bound bound;
  };
  struct Before {
    Bound bound;
  };
  struct Release {
    tolvane::Release release;
  };
  struct Not {
    std::unique_ptr<Expr> inner;
  };
  struct Any {
    std::vector<Expr> list;
  };
  struct All {
    std::vector<Expr> list;
  };
  using Node = std::variant<Stable, Beta, Nightly, Date, Since, Before, Release, Not, Any, All>;

  Node node;

  // Decides the selector for `v`; `any`/`all` stop at the first child that settles them.
  bool eval(const Version& v) const;
};

namespace expr {

// How deeply `not`, `any` and `all` may nest.
inline constexpr int kMaxDepth = 256;
// The message for selectors nested deeper than `kMaxDepth`.
inline constexpr const char* kTooDeep = "selector nested too deeply";

// Reads exactly one selector; what follows is the caller's to check.
Result<Expr> parse(IterImpl& iter);

}  // namespace expr
}  // namespace tolvane
