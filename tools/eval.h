// `tolvane eval`: what a selector means on a given compiler.
#pragma once

#include <iosfwd>
#include <string>

#include "src/date.h"

namespace tolvane::eval {

struct Options {
  std::string selector;
  // What `rustc --version` prints; empty to ask the compiler on PATH (or $RUSTC).
  std::string rustc_version;
  // A nightly's own date, YYYY-MM-DD; empty for the manifest's or the commit date's.
  std::string nightly_date;
  // Today's date, the example in a malformed date's message, as the entry point found it.
  Date today;
};

// Prints `true` or `false` and gives 0; a malformed selector is reported as the plug-in reports
// it, in rustc's style, and gives 2, as does a compiler version that cannot be found or read.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tolvane::eval
