/*
 * Runs the audit as one pass over a shared list of findings, which is filled, sorted, printed and
 * then counted.
 */
#include "tools/audit.h"

#include <optional>
#include <ostream>

#include "tools/judge.h"
#include "tools/workspace.h"

namespace tolvane::audit {

int run(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<workspace::Workspace> ws =
      workspace::load(options.manifest_path, options.packages, err);
  if (!ws) return 2;
  std::vector<report::Finding> findings;
  const size_t checked = judge::each_file(*ws, options.today, findings);
  report::sort(findings);
  // Precedes printing and counting, so the output and the exit status rest on the same findings.
  if (options.deny_warnings) report::deny_warnings(findings);
  report::print(findings, options.format, ws->root.string(), checked, out, err);
  return report::errors(findings) > 0 ? 1 : 0;
}

}  // namespace tolvane::audit
