// Running another program and reading what it prints.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvane::process {

struct Output {
  // The exit status, or -1 when the program ended by a signal.
  int status = 0;
  std::string out;
};

// Runs `argv` (the program looked up on PATH) with its standard output captured and its
// standard error passed through, or discarded when `quiet`. Nothing when it cannot be started.
std::optional<Output> run(const std::vector<std::string>& argv, bool quiet = false);

}  // namespace tolvane::process
