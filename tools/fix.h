// `tolvane audit --fix`: the audit, with its constant gates removed from the sources, shown as a
// unified diff or written back safely.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "src/date.h"
#include "tools/report.h"

namespace tolvane::fix {

// What to fix, how, and how to show what is left.
struct Options {
  // Passed to `cargo metadata`; empty for the package in the current directory.
  std::string manifest_path;
  // The workspace members to fix (`-p`); none for the package the manifest belongs to, or the
  // whole workspace when that is the workspace's root.
  std::vector<std::string> packages;
  report::Format format = report::Format::Human;
  // `-D warnings`: warnings fail the run as errors do.
  bool deny_warnings = false;
  // Print the changes as a unified diff instead of writing them.
  bool dry_run = false;
  // Also touch files with uncommitted changes, or outside any git work tree.
  bool allow_dirty = false;
  // Today's date, the example in a malformed date's message, as the entry point found it.
  Date today;
};

// Audits as `tolvane audit` does, then rewrites the sources so that the constant gates are gone
// (every file or none) and reports what is left in them. Exit status as the audit's, and 1 too
// when a fix cannot be written.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace tolvane::fix
