// The ranges of compilers that a package's gates tell apart: the distinct combinations of its
// selectors' values over every compiler it supports, each with a real compiler in it.
//
// The supported compilers are every version 1.minor.patch from the package's floor on, on every
// channel: stable, beta, development builds, and nightlies, a nightly of 1.minor dated on any day
// of `train::nightly_dates(minor)`. A selector looks at a version only through comparisons with
// the releases and dates it names, so the versions fall into runs between the releases named, the
// nightly dates into runs between the dates named, and every compiler of one run (or, for
// nightlies, of one run of versions and one run of dates) gives every selector the same value.
// The ranges are those runs grouped by their values, so their number grows with the bounds named,
// never with their combinations. The answer is exact, not sampled: the audit's decision whether a
// selector is constant is read off the same runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "src/expr.h"
#include "src/version.h"

namespace tolvane::ranges {

// The oldest release a package supports, 1.minor.patch, where its compilers begin.
struct Minimum {
  uint16_t minor = 0;
  uint16_t patch = 0;
};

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
  Minimum lowest;
};

// The ranges over every compiler from the lowest of `floors` on, each of `floors` splitting them
// too (so that a range is wholly inside or outside each package's support): stable ones first,
// in order of release, then those of betas, nightlies (by date) and development builds only.
// `today` makes the newest stable released by then the compiler a range of newer releases is
// checked as, except that a stable range holding `running` (what the running compiler's
// `rustc --version` prints; empty for none) is checked as that compiler. A range of nightlies is
// checked as the nightly of the first day in it on which the release train gives a version of the
// range (of its first day when there is none). `floors` is not empty.
std::vector<Range> compute(const std::vector<const Expr*>& selectors,
                           const std::vector<Minimum>& floors, Date today,
                           const std::string& running = {});

// The values of the ranges from `floor` on, each combination once, in the order of `compute`:
// what the compilers a package supports can make the selectors say, without the words.
std::vector<std::vector<bool>> combinations(const std::vector<const Expr*>& selectors,
                                            Minimum floor);

// `1.minor.patch`.
std::string to_string(Minimum release);

}  // namespace tolvane::ranges
