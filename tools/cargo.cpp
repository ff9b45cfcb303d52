/*
 * Turns cargo's JSON and command line into plain values for the rest of the tool, without running
 * cargo itself. Input that does not have the expected shape yields an empty field, a skipped entry
 * or no result at all, not an exception. Messages read line by line are gathered per range by the
 * caller and then merged, with the rendered text as their identity. Metadata is read in two steps:
 * the packages, which must be there, and the resolved graph, which may be missing.
 */
#include "tools/cargo.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

namespace tolvane::cargo {

namespace {

constexpr std::string_view kMsrvNote = "the MSRV in `clippy.toml` and `Cargo.toml` differ";
// What compilers before 1.70 add after a crate's errors.
constexpr std::string_view kAborting = "aborting due to ";

// The string at `key` of the JSON object `o`; empty when there is none or it is no string.
std::string string_field(const nlohmann::json& o, const char* key) {
  // On a value that is no object, `find` gives `end()`, so callers may pass array elements without
  // checking their type first.
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The array at `key` of the JSON object `o`; null when there is none.
const nlohmann::json* array_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? &*it : nullptr;
}

Package package_of(const nlohmann::json& p) {
  Package out;
  out.id = string_field(p, "id");
  out.name = string_field(p, "name");
  out.manifest_path = string_field(p, "manifest_path");
  out.edition = string_field(p, "edition");
  auto rv = p.find("rust_version");
  // A version given as a number, such as 1.6, is not taken: the field stays without a value.
  if (rv != p.end() && rv->is_string()) out.rust_version = rv->get<std::string>();
  auto source = p.find("source");
  out.from_source = source != p.end() && source->is_string();
  if (const nlohmann::json* deps = array_field(p, "dependencies")) {
    for (const nlohmann::json& d : *deps) {
      out.dependencies.push_back({string_field(d, "name"), string_field(d, "rename")});
    }
  }
  if (const nlohmann::json* targets = array_field(p, "targets")) {
    for (const nlohmann::json& t : *targets) {
      Package::Target target{string_field(t, "name"), string_field(t, "src_path"), false};
      if (const nlohmann::json* kinds = array_field(t, "kind")) {
        for (const nlohmann::json& k : *kinds) {
          // Matched as a substring, so `rlib` and `cdylib` count as well as `lib`; one such kind
          // is enough, and `bin` leaves the flag as it was.
          target.lib = target.lib ||
                       (k.is_string() && k.get<std::string>().find("lib") != std::string::npos);
        }
      }
      out.targets.push_back(std::move(target));
    }
  }
  return out;
}

}  // namespace

std::string program() {
  const char* env = std::getenv("CARGO");
  return env != nullptr && *env != '\0' ? env : "cargo";
}

std::optional<Message> read_message(std::string_view line) {
  // Plain progress lines, such as `   Compiling ...`, are dropped here before the cost of a parse.
  if (line.empty() || line.front() != '{') return std::nullopt;
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // test rejects.
  nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || string_field(j, "reason") != "compiler-message") {
    return std::nullopt;
  }
  auto m = j.find("message");
  if (m == j.end() || !m->is_object()) return std::nullopt;
  Message out;
  out.level = string_field(*m, "level");
  std::string text = string_field(*m, "message");
  if (out.level != "error" && out.level != "warning") return std::nullopt;
  // Only the start is compared, since the note goes on with the version in use.
  if (text.compare(0, kMsrvNote.size(), kMsrvNote) == 0) return std::nullopt;
  if (text.compare(0, kAborting.size(), kAborting) == 0) return std::nullopt;
  out.headline = out.level;
  auto code = m->find("code");
  if (code != m->end() && code->is_object()) {
    std::string c = string_field(*code, "code");
    if (!c.empty()) out.headline += "[" + c + "]";
  }
  out.headline += ": " + text;
  auto spans = m->find("spans");
  if (spans != m->end() && spans->is_array()) {
    for (const nlohmann::json& s : *spans) {
      auto primary = s.find("is_primary");
      // The first primary span gives the location; secondary spans, which may come earlier in the
      // array, are passed over.
      if (primary == s.end() || !primary->is_boolean() || !primary->get<bool>()) continue;
      auto line_start = s.find("line_start");
      auto column = s.find("column_start");
      out.location = string_field(s, "file_name");
      if (line_start != s.end() && line_start->is_number_unsigned()) {
        out.location += ":" + std::to_string(line_start->get<uint64_t>());
      }
      if (column != s.end() && column->is_number_unsigned()) {
        out.location += ":" + std::to_string(column->get<uint64_t>());
      }
      break;
    }
  }
  out.rendered = string_field(*m, "rendered");
  if (out.rendered.empty()) out.rendered = out.headline + "\n";
  out.package_id = string_field(j, "package_id");
  return out;
}

std::vector<Finding> findings(const std::vector<std::vector<Message>>& per_range) {
  std::vector<Finding> out;
  std::map<std::string, size_t> index;
  for (size_t r = 0; r < per_range.size(); ++r) {
    for (const Message& m : per_range[r]) {
      // Maps a rendering to its position in `out`. For one already seen, `emplace` changes nothing
      // and `it` leads to the earlier finding.
      auto [it, added] = index.emplace(m.rendered, out.size());
      if (added) out.push_back(Finding{m, {}});
      std::vector<size_t>& ranges = out[it->second].ranges;
      // Ranges are visited in ascending order, so comparing with the last entry is enough to count
      // a repeat within one range once.
      if (ranges.empty() || ranges.back() != r) ranges.push_back(r);
    }
  }
  // Sorts by a pair in which false comes first: an error in one of three ranges ranks (false,
  // false), a warning in all three (true, true). Stability keeps the first-reported order among
  // equals. The positions in `index` no longer hold afterwards.
  std::stable_sort(out.begin(), out.end(), [&](const Finding& a, const Finding& b) {
    auto rank = [&](const Finding& f) {
      return std::make_pair(f.message.level != "error", f.ranges.size() == per_range.size());
    };
    return rank(a) < rank(b);
  });
  return out;
}

std::optional<Metadata> read_metadata(std::string_view json) {
  nlohmann::json meta = nlohmann::json::parse(json, nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) return std::nullopt;
  const nlohmann::json* packages = array_field(meta, "packages");
  if (packages == nullptr) return std::nullopt;
  Metadata out;
  out.workspace_root = string_field(meta, "workspace_root");
  out.target_directory = string_field(meta, "target_directory");
  for (const nlohmann::json& p : *packages) out.packages.push_back(package_of(p));
  auto resolve = meta.find("resolve");
  // Without a graph the packages are still returned, and `resolved` stays false to tell this from
  // a graph with no nodes.
  if (resolve == meta.end() || !resolve->is_object()) return out;
  const nlohmann::json* nodes = array_field(*resolve, "nodes");
  if (nodes == nullptr) return out;
  out.resolved = true;
  for (const nlohmann::json& n : *nodes) {
    std::vector<std::string> deps;
    if (const nlohmann::json* list = array_field(n, "dependencies")) {
      for (const nlohmann::json& id : *list) {
        if (id.is_string()) deps.push_back(id.get<std::string>());
      }
    }
    out.nodes.emplace_back(string_field(n, "id"), std::move(deps));
  }
  return out;
}

size_t job_limit(const std::vector<std::string>& cargo_args, const char* env, size_t cpus) {
  auto number = [](const std::string& s) -> std::optional<size_t> {
    // Six digits at most keep the sum below 1000000, so it cannot overflow; longer text counts as
    // no number.
    if (s.empty() || s.size() > 6) return std::nullopt;
    size_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + size_t(c - '0');
    }
    return n;
  };
  for (size_t i = 0; i < cargo_args.size(); ++i) {
    const std::string& a = cargo_args[i];
    if (a == "--") break;
    std::optional<size_t> n;
    // A trailing `-j` has no next argument and falls through to the last branch, where the empty
    // remainder gives no number.
    if ((a == "-j" || a == "--jobs") && i + 1 < cargo_args.size()) {
      n = number(cargo_args[i + 1]);
    } else if (a.compare(0, 7, "--jobs=") == 0) {
      n = number(a.substr(7));
    } else if (a.compare(0, 2, "-j") == 0) {
      n = number(a.substr(2));
    }
    // The first readable count wins and zero becomes one; an unreadable count lets the search go
    // on, then the environment and `cpus` decide.
    if (n) return std::max<size_t>(*n, 1);
  }
  if (env != nullptr) {
    if (auto n = number(env)) return std::max<size_t>(*n, 1);
  }
  return std::max<size_t>(cpus, 1);
}

bool selects_targets(const std::vector<std::string>& cargo_args) {
  static constexpr std::string_view kFlags[] = {
      "--lib",  "--bins",    "--bin",   "--examples", "--example",    "--tests",
      "--test", "--benches", "--bench", "--doc",      "--all-targets"};
  for (const std::string& a : cargo_args) {
    if (a == "--") break;
    // Cuts `--bin=tool` to `--bin`; without a `=` the whole argument stays. Comparing whole names
    // keeps `--library-path` from passing for `--lib`.
    std::string_view name = std::string_view(a).substr(0, a.find('='));
    for (std::string_view f : kFlags) {
      if (name == f) return true;
    }
  }
  return false;
}

}  // namespace tolvane::cargo
