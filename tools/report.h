// What the commands print: the findings of `audit` for people (in rustc's style), as JSON and as
// SARIF, and the outcome of every range `check` ran.
#pragma once

#include <string>
#include <vector>

#include "tools/cargo.h"

namespace tolvane::report {

// One range as `check` ran it.
struct RangeRun {
  // The compilers of the range in words, and the version it was checked as.
  std::string words;
  std::string rustc_version;
  bool ok = true;
  // The errors, and the warnings shown, each once.
  std::vector<cargo::Message> messages;
  // What cargo said when it failed without a diagnostic to explain it.
  std::vector<std::string> cargo_errors;
  // The variables and the command that reproduce the run, as a shell takes them.
  std::string reproduce;
};

// The ranges as one JSON array: each range's words, version, outcome, errors and warnings as
// rendered.
std::string check_json(const std::vector<RangeRun>& runs);

// The ranges for people: a line each (with how to reproduce a failed one), then each distinct
// diagnostic once with the ranges that report it, then a summary that names `--clippy` when
// `clippy`.
std::string check_text(const std::vector<RangeRun>& runs, bool clippy);

}  // namespace tolvane::report
