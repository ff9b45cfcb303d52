#include "tools/audit.h"

#include <iterator>
#include <new>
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
  for (const auto& [dir, why] : ws->unlisted) findings.push_back(report::unreadable(dir, why));
  size_t checked = 0;
  for (const auto& [file, owned_by] : ws->owners) {
    std::string path = workspace::shown_path(file, ws->root);
    try {
      judge::Source source;
      if (!judge::read_source(file, path, ws->members[owned_by.front()].edition, source,
                              findings)) {
        continue;
      }
      ++checked;
      judge::Judged judged = judge::owned_file(source.map, source.id, source.tokens, file, path,
                                               owned_by, ws->members);
      findings.insert(findings.end(), std::make_move_iterator(judged.findings.begin()),
                      std::make_move_iterator(judged.findings.end()));
    } catch (const std::bad_alloc&) {
      findings.push_back(report::unreadable(path, "out of memory"));
    }
  }
  report::sort(findings);
  if (options.deny_warnings) report::deny_warnings(findings);
  // Machine-readable output goes to stdout; messages meant for people go to stderr, as rustc's
  // and clippy's do.
  if (options.format == report::Format::Json) {
    out << report::to_json(findings);
  } else if (options.format == report::Format::Sarif) {
    out << report::to_sarif(findings, ws->root.string());
  } else {
    err << report::human(findings, checked);
  }
  return report::errors(findings) > 0 ? 1 : 0;
}

}  // namespace tolvane::audit
