// The ranges of compilers that a package's gates tell apart: the distinct combinations of its
// selectors' values over every compiler it supports, each with a real compiler in it.
//
// The supported compilers are the audit's (see constancy.h): every stable, beta, nightly and
// development build from the package's floor on, nightlies dated by the release train. A
// selector looks at a version only through comparisons with the releases and dates it names, so
// the versions fall into runs between the releases named, the nightly dates into runs between
// the dates named, and every compiler of one run (or, for nightlies, of one run of versions and
// one run of dates) gives every selector the same value. The ranges are those runs grouped by
// their values, so their number grows with the bounds named, never with their combinations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/expr.h"
#include "src/version.h"
#include "tools/constancy.h"

namespace tolvane::ranges {

struct Range {
  // The value of each selector, in the order given, on every compiler of the range.
  std::vector<bool> values;
  // The range in words, "stable 1.56 to 1.59 (as rustc 1.59.0)": its stable releases, then the
  // betas, nightlies and development builds that are not in the range of their own release,
  // then the compiler it is checked as.
  std::string words;
  // What that compiler's `rustc --version` prints; the plug-in reads its version and date only,
  // so the commit hash is a placeholder.
  std::string rustc_version;
  // The oldest release of a stable, beta or nightly compiler in the range (of a development
  // build when it holds nothing else): the MSRV clippy is to judge it by.
  constancy::Minimum lowest;
};

// The ranges over every compiler from the lowest of `floors` on, each of `floors` splitting them
// too (so that a range is wholly inside or outside each package's support): stable ones first,
// in order of release, then those of betas, nightlies (by date) and development builds only.
// `today` makes the newest stable released by then the compiler a range of newer releases is
// checked as, except that a stable range holding `running` (what the running compiler's
// `rustc --version` prints; empty for none) is checked as that compiler. `floors` is not empty.
std::vector<Range> compute(const std::vector<const Expr*>& selectors,
                           const std::vector<constancy::Minimum>& floors, Date today,
                           const std::string& running = {});

// `1.minor.patch`.
std::string to_string(constancy::Minimum release);

}  // namespace tolvane::ranges
