#include "tools/toolchain.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/process.h"

namespace tolvane::toolchain {

std::optional<Date> manifest_date(std::string_view toml) {
  while (!toml.empty()) {
    size_t eol = toml.find('\n');
    std::string_view line = toml.substr(0, eol);
    toml = eol == std::string_view::npos ? std::string_view() : toml.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tables begin after the top-level keys; a `date` inside one is something else.
    if (!line.empty() && line.front() == '[') break;
    if (line.substr(0, 4) != "date") continue;
    line.remove_prefix(4);
    size_t eq = line.find_first_not_of(" \t");
    if (eq == std::string_view::npos || line[eq] != '=') continue;
    line.remove_prefix(eq + 1);
    size_t open = line.find('"');
    size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos) continue;
    return std::optional<Date>(
        version::parse_iso_date(StrView(line.substr(open + 1, close - open - 1))));
  }
  return std::nullopt;
}

namespace {

std::string first_line(std::string text) {
  size_t eol = text.find('\n');
  if (eol != std::string::npos) text.resize(eol);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

Compiler find() {
  Compiler c;
  const char* env = std::getenv("RUSTC");
  std::string rustc = env != nullptr && *env != '\0' ? env : "rustc";
  std::optional<process::Output> version = process::run({rustc, "--version"});
  if (!version || version->status != 0) {
    c.error = "cannot run `" + rustc + " --version`";
    return c;
  }
  c.version_text = first_line(version->out);
  if (c.version_text.find("-nightly") == std::string::npos) return c;
  std::optional<process::Output> sysroot = process::run({rustc, "--print", "sysroot"});
  if (!sysroot || sysroot->status != 0) return c;
  std::ifstream in(first_line(sysroot->out) + "/lib/rustlib/multirust-channel-manifest.toml");
  if (!in) return c;
  std::ostringstream toml;
  toml << in.rdbuf();
  c.nightly_date = manifest_date(toml.str());
  return c;
}

}  // namespace tolvane::toolchain
