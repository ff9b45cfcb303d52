// `tolvane audit`: the uses of the plug-in in a package's sources whose selectors are malformed,
// or constant over every compiler the package supports.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "src/date.h"
#include "tools/report.h"

namespace tolvane::audit {

// What to audit and how to show what is found.
struct Options {
  // Passed to `cargo metadata`; empty for the package in the current directory.
  std::string manifest_path;
  // The workspace members to audit (`-p`); none for the package the manifest belongs to, or
  // the whole workspace when that is the workspace's root.
  std::vector<std::string> packages;
  report::Format format = report::Format::Human;
  // `-D warnings`: warnings fail the run as errors do.
  bool deny_warnings = false;
  // Today's date, the example in a malformed date's message, as the entry point found it.
  Date today;
};

// Runs `cargo metadata --no-deps` ($CARGO, or `cargo` on PATH), audits every `.rs` file under
// the directories of the packages' targets and prints the findings. Exit status as clippy's:
// 0 with warnings at most, 1 with errors (malformed selectors, files that cannot be read or
// lexed) or with warnings under `deny_warnings`, 2 on usage errors and when cargo fails.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tolvane::audit
