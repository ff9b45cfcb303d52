#include "tools/report.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace tolvane::report {

namespace {

// The errors (with cargo's own, each ending its line) and the warnings of `run`, rendered.
std::pair<nlohmann::ordered_json, nlohmann::ordered_json> rendered(const RangeRun& run) {
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  for (const cargo::Message& m : run.messages)
    (m.level == "error" ? errors : warnings).push_back(m.rendered);
  for (const std::string& e : run.cargo_errors) errors.push_back(e + "\n");
  return {std::move(errors), std::move(warnings)};
}

}  // namespace

std::string check_json(const std::vector<RangeRun>& runs) {
  nlohmann::ordered_json report = nlohmann::ordered_json::array();
  for (const RangeRun& run : runs) {
    auto [errors, warnings] = rendered(run);
    report.push_back({{"range", run.words},
                      {"rustc_version", run.rustc_version},
                      {"ok", run.ok},
                      {"errors", errors},
                      {"warnings", warnings}});
  }
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string check_text(const std::vector<RangeRun>& runs, bool clippy) {
  std::ostringstream text;
  size_t failed = 0;
  std::vector<std::vector<cargo::Message>> per_range;
  for (const RangeRun& run : runs) {
    const size_t warnings = rendered(run).second.size();
    text << run.words << ": " << (run.ok ? "ok" : "failed");
    if (warnings != 0) text << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
    text << "\n";
    per_range.push_back(run.messages);
    if (run.ok) continue;
    ++failed;
    for (const std::string& e : run.cargo_errors) text << "    " << e << "\n";
    text << "    to see it: " << run.reproduce << "\n";
  }
  for (const cargo::Finding& f : cargo::findings(per_range)) {
    const cargo::Message& m = f.message;
    text << (m.location.empty() ? "" : m.location + ": ") << m.headline << "\n    in ";
    if (f.ranges.size() == runs.size() && runs.size() > 1) {
      text << "every range";
    } else {
      for (size_t i = 0; i < f.ranges.size(); ++i) {
        text << (i == 0 ? "" : ", ") << runs[f.ranges[i]].words;
      }
    }
    text << "\n";
  }
  text << "tolvane check" << (clippy ? " --clippy" : "") << ": " << runs.size()
       << (runs.size() == 1 ? " range" : " ranges") << ", " << failed << " failed\n";
  return text.str();
}

}  // namespace tolvane::report
