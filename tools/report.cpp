/*
 * Turns audit findings and `check` runs into output text. For an audit, print picks one of three
 * renderings: to_json and to_sarif build machine-readable documents, human a report with totals.
 * They read the list of findings without changing it, so sort and deny_warnings, which edit it in
 * place, have to run before print to show in the output. For `check`, check_json and check_text
 * share the helper rendered, which splits the messages of a run into errors and warnings. No state
 * is kept between calls.
 */
#include "tools/report.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <tuple>

namespace tolvane::report {

Finding unreadable(const std::string& path, const std::string& why, uint32_t line, uint32_t column,
                   diagnostic::Line source) {
  Finding f;
  f.kind = "unreadable";
  diagnostic::Diagnostic& d = f.diagnostic;
  d.level = diagnostic::Level::Error;
  d.message = "cannot audit " + path + ": " + why;
  d.path = path;
  d.line = line;
  d.column = column;
  d.end_line = line;
  // The end lies one past the start, so column 5 gives 5 to 6, a single character; column 0 means
  // no column and stays 0.
  d.end_column = column == 0 ? 0 : column + 1;
  if (line != 0) d.source.push_back(std::move(source));
  return f;
}

std::string to_json(const std::vector<Finding>& findings) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Finding& f : findings) {
    // The ordered type keeps the keys in the order they are set here; the plain json type would
    // sort them.
    nlohmann::ordered_json o;
    const diagnostic::Diagnostic& d = f.diagnostic;
    o["file"] = d.path;
    o["line"] = d.line;
    o["column"] = d.column;
    o["end_line"] = d.end_line;
    o["end_column"] = d.end_column;
    o["selector"] = f.selector;
    o["finding"] = f.kind;
    o["level"] = d.level == diagnostic::Level::Error ? "error" : "warning";
    o["message"] = d.message;
    array.push_back(std::move(o));
  }
  // A path or message may hold bytes that are not UTF-8: the replace handler writes U+FFFD for
  // them, where the default one would throw.
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

struct Rule {
  const char* id;
  const char* name;
  const char* text;
};
// The order matters: to_sarif writes these as its list of rules, and the `ruleIndex` of a result
// is a position in that list.
constexpr Rule kRules[] = {
    {"always-true", "AlwaysTrue",
     "The selector is true on every compiler the package supports: the gate can go."},
    {"always-false", "AlwaysFalse",
     "The selector is false on every compiler the package supports: the item is never compiled."},
    {"no-such-date", "NoSuchDate",
     "The selector names a date that no calendar has; it behaves as the first day after it."},
    {"malformed", "Malformed", "The plug-in rejects the selector."},
    {"unreadable", "Unreadable", "The file cannot be read or lexed, so it was not audited."},
};

// A path as a relative URI reference: each byte outside the unreserved set and `/`
// percent-encoded.
std::string uri_path(const std::string& path) {
  std::string out;
  for (char ch : path) {
    // Where char is signed, bytes from 0x80 up are negative, which isalnum does not accept and
    // which would give wrong indexes into `hex` below.
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      const char* hex = "0123456789ABCDEF";
      out += '%';
      // The high four bits come first, then the low four: a space, 0x20, becomes `%20`, and `%`
      // itself `%25`.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string to_sarif(const std::vector<Finding>& findings, const std::string& root) {
  using json = nlohmann::ordered_json;
  json rules = json::array();
  for (const Rule& r : kRules) {
    rules.push_back({{"id", r.id}, {"name", r.name}, {"shortDescription", {{"text", r.text}}}});
  }
  json results = json::array();
  for (const Finding& f : findings) {
    // The search stops on the last entry without comparing it: `always-true` gives 0, and
    // `unreadable` gets 4 once the other four have failed to match.
    size_t index = 0;
    while (index + 1 < std::size(kRules) && f.kind != kRules[index].id) ++index;
    const diagnostic::Diagnostic& d = f.diagnostic;
    // nlohmann reads a braced list as an object when each element is a pair that starts with a
    // string, hence the nested braces; where an array is meant, as for `locations` and `runs`,
    // json::array says so.
    json physical = {{"artifactLocation", {{"uri", uri_path(d.path)}, {"uriBaseId", "%SRCROOT%"}}}};
    // A file that could not be read has no place within it to point at.
    if (d.line != 0) {
      physical["region"] = {{"startLine", d.line},
                            {"startColumn", d.column},
                            {"endLine", d.end_line},
                            {"endColumn", d.end_column}};
    }
    results.push_back({{"ruleId", f.kind},
                       {"ruleIndex", index},
                       {"level", d.level == diagnostic::Level::Error ? "error" : "warning"},
                       {"message", {{"text", d.message}}},
                       {"locations", json::array({{{"physicalLocation", physical}}})}});
  }
  std::string base = root;
  if (base.empty() || base.back() != '/') base += '/';
  json run = {{"tool",
               {{"driver",
                 {{"name", "tolvane"},
                  {"version", TOLVANE_TOOL_VERSION},
                  {"informationUri", "https://docs.rs/tolvane"},
                  {"rules", rules}}}}},
              {"originalUriBaseIds", {{"%SRCROOT%", {{"uri", "file://" + uri_path(base)}}}}},
              {"columnKind", "unicodeCodePoints"},
              {"results", results}};
  json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
              {"version", "2.1.0"},
              {"runs", json::array({run})}};
  return log.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string human(const std::vector<Finding>& findings, size_t checked) {
  std::string out;
  for (const Finding& f : findings) {
    // Without a line there is no source to draw, so the message stands alone, with a blank line
    // after it.
    if (f.diagnostic.line == 0) {
      out += "error: " + f.diagnostic.message + "\n\n";
    } else {
      out += diagnostic::render(f.diagnostic);
    }
  }
  // The qualifier is needed: the variable being declared already hides the function of the same
  // name in its own initialiser.
  const size_t errors = report::errors(findings);
  const size_t warnings = findings.size() - errors;
  out += "tolvane audit: " + std::to_string(checked) + (checked == 1 ? " file" : " files") + ", " +
         std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") + ", " +
         std::to_string(errors) + (errors == 1 ? " error" : " errors") + "\n";
  return out;
}

// `root` matters only to SARIF and `checked` only to the report for people; the other formats
// ignore them.
void print(const std::vector<Finding>& findings, Format format, const std::string& root,
           size_t checked, std::ostream& out, std::ostream& err) {
  if (format == Format::Json) {
    out << to_json(findings);
  } else if (format == Format::Sarif) {
    out << to_sarif(findings, root);
  } else {
    err << human(findings, checked);
  }
}

void sort(std::vector<Finding>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& x, const Finding& y) {
    const diagnostic::Diagnostic& a = x.diagnostic;
    const diagnostic::Diagnostic& b = y.diagnostic;
    return std::tie(a.path, a.line, a.column) < std::tie(b.path, b.line, b.column);
  });
}

// The level itself is rewritten, so the JSON and SARIF levels and the totals of human change
// together; afterwards errors returns the size of the list.
void deny_warnings(std::vector<Finding>& findings) {
  for (Finding& f : findings) f.diagnostic.level = diagnostic::Level::Error;
}

size_t errors(const std::vector<Finding>& findings) {
  size_t n = 0;
  for (const Finding& f : findings) n += f.diagnostic.level == diagnostic::Level::Error;
  return n;
}

namespace {

// The errors (with cargo's own, each ending its line) and the warnings of `run`, rendered.
std::pair<nlohmann::ordered_json, nlohmann::ordered_json> rendered(const RangeRun& run) {
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  // Any level other than `error` lands among the warnings.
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
    // `compiler` starts as null so that the key is in every entry and keeps its position when the
    // block below replaces the value; `pretended_because` is added only when there is a reason.
    report.push_back({{"range", run.words},
                      {"rustc_version", run.rustc_version},
                      {"ok", run.ok},
                      {"errors", errors},
                      {"warnings", warnings},
                      {"compiler", nullptr},
                      {"dependency_errors", run.dependency_rendered}});
    if (!run.rustc.empty()) {
      report.back()["compiler"] = {
          {"rustc", run.rustc}, {"cargo", run.cargo}, {"rustc_version", run.compiler_version}};
    }
    if (!run.pretended_because.empty()) report.back()["pretended_because"] = run.pretended_because;
  }
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string check_text(const std::vector<RangeRun>& runs, bool clippy) {
  std::ostringstream text;
  size_t failed = 0;
  std::vector<std::vector<cargo::Message>> per_range;
  for (const RangeRun& run : runs) {
    // Counting through rendered keeps this number equal to the length of the `warnings` array in
    // check_json.
    const size_t warnings = rendered(run).second.size();
    text << run.words_on << ": " << (run.ok ? "ok" : "failed");
    if (warnings != 0) text << ", " << warnings << (warnings == 1 ? " warning" : " warnings");
    text << "\n";
    if (!run.pretended_because.empty())
      text << "    pretended, as " << run.pretended_because << "\n";
    // Done for every run, before the `continue` for those that passed: cargo::findings names
    // ranges by position, and `runs[f.ranges[i]]` below needs both vectors to line up. It also
    // lets the warnings of passing runs be listed.
    per_range.push_back(run.messages);
    if (run.ok) continue;
    ++failed;
    for (const std::string& e : run.dependency_errors)
      text << "    a dependency fails: " << e << "\n";
    for (const std::string& e : run.cargo_errors) text << "    " << e << "\n";
    text << "    to see it: " << run.reproduce << "\n";
  }
  for (const cargo::Finding& f : cargo::findings(per_range)) {
    const cargo::Message& m = f.message;
    text << (m.location.empty() ? "" : m.location + ": ") << m.headline << "\n    in ";
    // A single run is named by its words; `every range` is used only when two or more ran and as
    // many are listed.
    if (f.ranges.size() == runs.size() && runs.size() > 1) {
      text << "every range";
    } else {
      for (size_t i = 0; i < f.ranges.size(); ++i) {
        text << (i == 0 ? "" : ", ") << runs[f.ranges[i]].words_on;
      }
    }
    text << "\n";
  }
  text << "tolvane check" << (clippy ? " --clippy" : "") << ": " << runs.size()
       << (runs.size() == 1 ? " range" : " ranges") << ", " << failed << " failed\n";
  return text.str();
}

}  // namespace tolvane::report
