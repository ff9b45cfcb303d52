// What the commands print: the findings of `audit` for people (in rustc's style), as JSON and as
// SARIF, and the outcome of every range `check` ran.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/cargo.h"
#include "tools/diagnostic.h"

namespace tolvane::report {

// What the audit found about one use of the plug-in, or about a file it could not read: the
// kind of finding and the diagnostic that shows it, whose path is the file as shown.
struct Finding {
  // "always-true", "always-false", "no-such-date", "malformed" or "unreadable".
  std::string kind;
  // The selector as written, on one line; empty for a file.
  std::string selector;
  // Its place is 0 for a file that has no place to point at.
  diagnostic::Diagnostic diagnostic;
};

// A file (or a directory, its path ending in `/`) that cannot be audited, an error; with a
// place, `source` is the window of its line that shows it.
Finding unreadable(const std::string& path, const std::string& why, uint32_t line = 0,
                   uint32_t column = 0, diagnostic::Line source = {});

// How the audit shows its findings.
enum class Format : uint8_t { Human, Json, Sarif };

// The findings as one JSON array.
std::string to_json(const std::vector<Finding>& findings);

// The findings as a SARIF 2.1.0 log, paths relative to `root` (the workspace's directory).
std::string to_sarif(const std::vector<Finding>& findings, const std::string& root);

// The findings for people, in rustc's style (one that has no place as a line), then how many
// files were `checked` and how many warnings and errors there are.
std::string human(const std::vector<Finding>& findings, size_t checked);

// The findings as `format` shows them, of the `checked` files of the workspace at `root`: JSON
// and SARIF to `out`, the report for people to `err`, as rustc's and clippy's go.
void print(const std::vector<Finding>& findings, Format format, const std::string& root,
           size_t checked, std::ostream& out, std::ostream& err);

// Sorts the findings by file, then by place, keeping the order of those at the same place.
void sort(std::vector<Finding>& findings);

// Under `-D warnings`: every warning is an error, and is shown and counted as one, as rustc does.
void deny_warnings(std::vector<Finding>& findings);

// How many of the findings are errors.
size_t errors(const std::vector<Finding>& findings);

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
  // The range in words as checked: with the installed compiler it ran on, if any.
  std::string words_on;
  // The installed compiler it ran on (its rustc, its cargo and its version), empty when pretended.
  std::string rustc, cargo, compiler_version;
  // Why it was pretended though an installed compiler lies in it; empty otherwise.
  std::string pretended_because;
  // The errors of the dependencies, "name 0.1.0: error...", and their texts as rustc prints them.
  std::vector<std::string> dependency_errors;
  std::vector<std::string> dependency_rendered;
};

// The ranges as one JSON array: each range's words, version, outcome, errors and warnings as
// rendered.
std::string check_json(const std::vector<RangeRun>& runs);

// The ranges for people: a line each (with how to reproduce a failed one), then each distinct
// diagnostic once with the ranges that report it, then a summary that names `--clippy` when
// `clippy`.
std::string check_text(const std::vector<RangeRun>& runs, bool clippy);

}  // namespace tolvane::report
