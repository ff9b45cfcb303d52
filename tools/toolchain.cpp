/*
 * Finds out which compilers there are by running them and reading the files rustup keeps beside
 * them. `ask` does the work for one compiler: it runs it for its version and, for a nightly, for
 * its sysroot, whose channel manifest goes through `manifest_date`. `find` picks the one compiler
 * to ask, while `installed` gathers many paths and asks each distinct one, adding the cargo next
 * to it. Failures are returned in the results, as an error text or an empty field.
 */
#include "tools/toolchain.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "src/version_text.h"
#include "tools/process.h"

namespace tolvane::toolchain {

// Scans line by line without a full TOML parser. The result is a view into `toml`, so the caller
// must keep that text alive.
std::string_view manifest_date(std::string_view toml) {
  constexpr std::string_view kBlank = " \t";
  while (!toml.empty()) {
    size_t eol = toml.find('\n');
    std::string_view line = toml.substr(0, eol);
    toml = eol == std::string_view::npos ? std::string_view() : toml.substr(eol + 1);
    // `find_first_not_of` gives `npos` on a blank line; the `min` turns that into removing the
    // whole line, as `remove_prefix` may not go past the end.
    line.remove_prefix(std::min(line.find_first_not_of(kBlank), line.size()));
    if (!line.empty() && line.front() == '[') break;
    if (line.substr(0, 4) != "date") continue;
    line.remove_prefix(4);
    line.remove_prefix(std::min(line.find_first_not_of(kBlank), line.size()));
    // Rejects longer keys that merely start with `date`: for `date-x = "1"` the rest begins with
    // `-`, not `=`, and the scan goes on.
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    line.remove_prefix(std::min(line.find_first_not_of(kBlank), line.size()));
    if (line.empty() || line.front() != '"') continue;
    size_t close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    return line.substr(1, close - 1);
  }
  return std::string_view();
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
  const char* env = std::getenv("RUSTC");
  return ask(env != nullptr && *env != '\0' ? env : "rustc");
}

// An empty `error` does not promise a date: a stable or beta compiler, a missing manifest and a
// manifest without a date all return early with only the version set.
Compiler ask(const std::string& rustc) {
  Compiler c;
  std::optional<process::Output> version = process::run({rustc, "--version"});
  if (!version || version->status != 0) {
    c.error = "cannot run `" + rustc + " --version`";
    return c;
  }
  c.version_text = first_line(version->out);
  if (c.version_text.find("-nightly") == std::string::npos) return c;
  std::optional<process::Output> sysroot = process::run({rustc, "--print", "sysroot"});
  if (!sysroot || sysroot->status != 0) return c;
  // The sysroot is printed with a line ending, which must be cut off before the path is extended.
  std::ifstream in(first_line(sysroot->out) + "/lib/rustlib/multirust-channel-manifest.toml");
  if (!in) return c;
  std::ostringstream toml;
  toml << in.rdbuf();
  // Named so that it outlives `date`, which points into it.
  const std::string manifest = toml.str();
  std::string_view date = manifest_date(manifest);
  if (date.empty()) return c;
  c.nightly_date = std::optional<Date>(version::parse_iso_date(StrView(date)));
  // The plug-in's build stops at such a date too.
  if (!c.nightly_date) {
    c.error = "cannot read the nightly date \"" + std::string(date) + "\" of `" + rustc +
              "` (from its lib/rustlib/multirust-channel-manifest.toml)";
  }
  return c;
}

std::vector<Installed> installed(const std::vector<std::string>& rustcs, bool rustup) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths = rustcs;
  if (rustup) {
    const char* env = std::getenv("RUSTUP_HOME");
    const char* home = std::getenv("HOME");
    std::string dir = env != nullptr && *env != '\0'     ? std::string(env)
                      : home != nullptr && *home != '\0' ? std::string(home) + "/.rustup"
                                                         : std::string();
    // Each toolchain's folder, `<dir>/toolchains/<name>`, in the order of the names.
    std::vector<std::string> found;
    std::error_code ec;
    // With neither variable set `dir` is empty, and the check keeps `/toolchains` at the root from
    // being walked. A folder that cannot be opened just yields no toolchains.
    for (fs::directory_iterator it(dir + "/toolchains", ec), end; !dir.empty() && !ec && it != end;
         it.increment(ec)) {
      std::string rustc = it->path().string() + "/bin/rustc";
      if (fs::exists(rustc, ec)) found.push_back(rustc);
    }
    std::sort(found.begin(), found.end());
    paths.insert(paths.end(), found.begin(), found.end());
  }
  std::vector<Installed> out;
  std::set<std::string> seen;
  for (const std::string& rustc : paths) {
    // Paths are compared as text and the first occurrence wins, so those in `rustcs` keep their
    // place ahead of rustup's.
    if (!seen.insert(rustc).second) continue;
    Installed i;
    i.rustc = rustc;
    i.compiler = ask(rustc);
    std::error_code ec;
    fs::path cargo = fs::path(rustc).parent_path() / "cargo";
    // A bare `rustc` is looked up on PATH and has an empty parent path; without the slash check a
    // `cargo` in the current directory would be taken for its companion.
    if (rustc.find('/') != std::string::npos && fs::exists(cargo, ec)) {
      i.cargo = cargo.string();
      std::optional<process::Output> v = process::run({i.cargo, "--version"}, true);
      if (v && v->status == 0) i.cargo_version_text = first_line(v->out);
    }
    out.push_back(std::move(i));
  }
  return out;
}

}  // namespace tolvane::toolchain
