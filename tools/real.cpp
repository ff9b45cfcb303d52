/*
 * Matches ranges of compilers to the ones installed and works out how to run their cargo on a
 * workspace. `pick` compares the values that selectors and floors take on each compiler, and `on`
 * decides from cargo's version and the lock format whether it can run, with which arguments and
 * environment. When `on` sets `mirror`, that cargo cannot read the lock file as it stands;
 * `mirror_workspace` lays out a folder of symbolic links with a lock file rewritten as version 3,
 * using `outside_packages`, `mirror_of` and `lay_out` in that order. The last functions reduce
 * cargo's package ids and messages to "name version" and put a range into words.
 */
#include "tools/real.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "src/version_text.h"
#include "tools/process.h"

namespace tolvane::real {

namespace {

// The compiler's version, with a nightly's own date when it has one.
Optional<Version> version_of(const toolchain::Compiler& c) {
  if (!c.error.empty()) return Optional<Version>();
  Optional<Date> date;
  if (c.nightly_date) date = Optional<Date>(*c.nightly_date);
  return version::parse_rustc_version(StrView(c.version_text), date);
}

// The selectors' values on `v`, then whether it is at or after each floor.
std::vector<bool> values_on(const Version& v, const std::vector<const Expr*>& selectors,
                            const std::vector<constancy::Minimum>& floors) {
  std::vector<bool> out;
  for (const Expr* e : selectors) out.push_back(e->eval(v));
  for (const constancy::Minimum& f : floors) {
    // A floor is evaluated as a `since` selector, so floors and selectors go through the same
    // comparison. With a floor of 1.70, a range checked as 1.69.0 gets false here, and 1.75.0 then
    // differs from it even if every selector agrees.
    Expr since = Expr::of(Expr::Kind::Since);
    since.bound = Bound::stable(Release{f.minor, Optional<uint16_t>(f.patch)});
    out.push_back(since.eval(v));
  }
  return out;
}

// The minor release of what `cargo --version` printed ("cargo 1.65.0", "cargo 1.95.0 (f2d3ce0bd
// 2026-03-21)"), or nothing.
std::optional<int> cargo_minor(std::string_view text) {
  if (text.substr(0, 8) != "cargo 1.") return std::nullopt;
  text.remove_prefix(8);
  int minor = 0;
  size_t i = 0;
  // Five digits at most are read, so the number cannot overflow an int.
  for (; i < text.size() && i < 5 && text[i] >= '0' && text[i] <= '9'; ++i) {
    minor = minor * 10 + (text[i] - '0');
  }
  if (i == 0) return std::nullopt;
  return minor;
}

// The first cargo that reads each Cargo.lock format, by format.
int first_reader(int lock) { return lock >= 4 ? 78 : lock == 3 ? 47 : 0; }

}  // namespace

// Gives the index of the installed compiler to use for `range`, or nothing when none has the same
// values. The range's own compiler only supplies the values to look for; the one picked may be
// another release, such as 1.58.1 for a range checked as 1.59.0.
std::optional<size_t> pick(const ranges::Range& range, const std::vector<const Expr*>& selectors,
                           const std::vector<constancy::Minimum>& floors,
                           const std::vector<toolchain::Installed>& compilers) {
  Optional<Version> as = version::parse_rustc_version(StrView(range.rustc_version));
  if (!as) return std::nullopt;
  const std::vector<bool> want = values_on(*as, selectors, floors);
  std::optional<size_t> best;
  std::tuple<int, uint16_t, uint16_t, int64_t> best_key;
  for (size_t i = 0; i < compilers.size(); ++i) {
    Optional<Version> v = version_of(compilers[i].compiler);
    if (!v || values_on(*v, selectors, floors) != want) continue;
    // Tuples compare from left to right: stable compilers first, then the oldest release, then the
    // earliest nightly, whose date 2024-05-02 counts as 20240502. So stable 1.58.1 is preferred to
    // a nightly of 1.57.0. On equal keys the compiler listed first stays.
    std::tuple<int, uint16_t, uint16_t, int64_t> key{
        v->channel.kind == Channel::Kind::Stable ? 0 : 1, v->minor, v->patch,
        v->channel.kind == Channel::Kind::Nightly
            ? int64_t(v->channel.date.year) * 10000 + v->channel.date.month * 100 +
                  v->channel.date.day
            : 0};
    if (!best || key < best_key) {
      best = i;
      best_key = key;
    }
  }
  return best;
}

// Reads the top-level `version` of a Cargo.lock. Without such a number the answer is 1, since the
// oldest formats do not write one.
int lock_version(std::string_view toml) {
  while (!toml.empty()) {
    size_t eol = toml.find('\n');
    std::string_view line = toml.substr(0, eol);
    toml = eol == std::string_view::npos ? std::string_view() : toml.substr(eol + 1);
    // Each `[[package]]` table has a `version` line of its own, so the search must end at the
    // first table.
    if (!line.empty() && line.front() == '[') break;
    if (line.substr(0, 7) != "version") continue;
    line.remove_prefix(7);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Skips longer keys that merely begin with "version".
    if (line.empty() || line.front() != '=') continue;
    line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    int n = 0;
    size_t i = 0;
    for (; i < line.size() && i < 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
      n = n * 10 + (line[i] - '0');
    }
    if (i > 0) return n;
  }
  return 1;
}

// Returns either a run with `cargo` set or one whose `why` says what prevents it. The checks come
// first, so a refused run has no arguments or environment filled in.
Run on(const toolchain::Installed& compiler, int lock, const std::vector<std::string>& cargo_args) {
  Run run;
  const std::string& rustc = compiler.rustc;
  if (compiler.cargo.empty()) {
    run.why = "no cargo beside " + rustc;
    return run;
  }
  std::optional<int> minor = cargo_minor(compiler.cargo_version_text);
  if (!minor) {
    run.why = "cannot run `" + compiler.cargo + " --version`";
    return run;
  }
  // The format is capped at 3 because a version 4 file can be rewritten for an older cargo. With
  // lock 4, cargo 1.65 passes here (65 is not below 47) and gets a mirror below (65 is below 78),
  // while cargo 1.40 is refused.
  if (*minor < first_reader(std::min(lock, 3))) {
    run.why = compiler.cargo_version_text.substr(0, compiler.cargo_version_text.find(" (")) + " (" +
              compiler.cargo + ") cannot read Cargo.lock version " + std::to_string(lock);
    return run;
  }
  run.cargo = compiler.cargo;
  run.mirror = *minor < first_reader(lock);
  // `--locked` is left out when `lock` is 0, when the run uses a mirror, or when the caller's
  // arguments already ask for it; `--frozen` implies it.
  bool locked = lock == 0 || run.mirror;
  for (const std::string& a : cargo_args) {
    // What follows `--` is not for cargo itself, so a `--locked` there does not count.
    if (a == "--") break;
    locked = locked || a == "--locked" || a == "--frozen";
  }
  if (!locked) run.extra_args.push_back("--locked");
  run.set.push_back("RUSTC=" + rustc);
  // Rustup's proxies would pick a toolchain of their own for what the build runs.
  run.unset = {"TOLVANE_PRETEND_RUSTC_VERSION", "RUSTUP_TOOLCHAIN"};
  return run;
}

// Rewrites only a top-level `version = 4` line and copies the other lines unchanged, including the
// `version` of each package after the first table header.
std::string as_version_3(std::string_view toml) {
  std::string out;
  bool top = true;
  while (!toml.empty()) {
    size_t eol = toml.find('\n');
    std::string_view line = toml.substr(0, eol == std::string_view::npos ? toml.size() : eol + 1);
    toml.remove_prefix(line.size());
    if (!line.empty() && line.front() == '[') top = false;
    if (top && line.substr(0, 7) == "version" && lock_version(line) == 4) {
      out += "version = 3\n";
      continue;
    }
    out += line;
  }
  return out;
}

// Plans the links without touching the disk. Outside folders keep their position relative to the
// root, so relative paths in the manifests still resolve. For root /p/a/ws and outside folder
// /p/lib, the relative path is ../../lib and the depth 2: the mirror is workspace/w/w and the
// folder lands at workspace/lib, still below `dir`.
Mirror mirror_of(const std::string& root, const std::vector<std::string>& entries,
                 const std::vector<std::string>& outside, const std::string& dir) {
  namespace fs = std::filesystem;
  // How far above the root each outside folder climbs.
  std::vector<std::pair<fs::path, std::string>> relative;
  size_t depth = 0;
  for (const std::string& o : outside) {
    fs::path rel =
        fs::path(o).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
    if (rel.empty()) continue;
    size_t up = 0;
    for (const fs::path& part : rel) {
      if (part != "..") break;
      ++up;
    }
    // A folder under the root is already reached through the links to the root's entries.
    if (up == 0) continue;
    depth = std::max(depth, up);
    relative.emplace_back(rel, o);
  }
  fs::path mirror = fs::path(dir) / "workspace";
  for (size_t i = 0; i < depth; ++i) mirror /= "w";
  Mirror out;
  for (const std::string& e : entries) {
    out.links.emplace_back((mirror / e).string(), (fs::path(root) / e).string());
  }
  std::vector<fs::path> placed;
  for (const auto& [rel, folder] : relative) {
    fs::path at = (mirror / rel).lexically_normal();
    // The mirror itself, or a folder on the way to it, is no place for a link.
    std::string a = at.string() + "/";
    std::string m = mirror.string() + "/";
    // For root /p/ws, the outside folder /p/w would land on workspace/w, which is the mirror
    // itself. The empty root returned makes `mirror_workspace` report failure.
    if (m.compare(0, a.size(), a) == 0 || a.compare(0, m.size(), m) == 0) return Mirror();
    placed.push_back(at);
    out.links.emplace_back(at.string(), fs::path(folder).lexically_normal().string());
  }
  // A folder inside another one linked is reached through that link.
  std::vector<std::pair<std::string, std::string>> kept;
  // With both lib and lib/macros outside, only lib is linked. A second link at lib/macros would
  // fall inside the real folder, or stand in the way of the link to lib, depending on the order.
  for (const auto& link : out.links) {
    bool inside = false;
    for (const fs::path& p : placed) {
      std::string prefix = p.string() + "/";
      inside = inside || link.first.compare(0, prefix.size(), prefix) == 0;
    }
    if (!inside) kept.push_back(link);
  }
  out.links = std::move(kept);
  out.root = mirror.string();
  return out;
}

// Rebuilds the mirror from nothing, as links left from an earlier layout would make
// `create_symlink` fail. `remove_all` deletes symbolic links without following them, so the real
// sources stay.
bool lay_out(const Mirror& mirror, const std::string& dir, const std::string& lock) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(fs::path(dir) / "workspace", ec);
  fs::create_directories(mirror.root, ec);
  if (ec) return false;
  for (const auto& [at, to] : mirror.links) {
    fs::create_directories(fs::path(at).parent_path(), ec);
    // This overwrites the error of the line before, but a parent folder that could not be created
    // makes the link fail as well.
    fs::create_symlink(to, at, ec);
    if (ec) return false;
  }
  // Cargo.lock is a real file here, not a link, so writing it leaves the workspace's own
  // untouched. That relies on `mirror_workspace` keeping Cargo.lock out of the entries.
  std::ofstream file(fs::path(mirror.root) / "Cargo.lock", std::ios::binary | std::ios::trunc);
  file << lock;
  return bool(file);
}

// Lists the folders of path packages outside `root`, going by the output of `argv`. If the command
// fails or prints something else, the list is empty.
std::vector<std::string> outside_packages(const std::vector<std::string>& argv,
                                          const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::optional<process::Output> metadata = process::run(argv, true);
  if (!metadata || metadata->status != 0) return out;
  nlohmann::json meta = nlohmann::json::parse(metadata->out, nullptr, false);
  auto packages = meta.is_object() ? meta.find("packages") : meta.end();
  if (!meta.is_object() || packages == meta.end() || !packages->is_array()) return out;
  const std::string prefix = fs::path(root).lexically_normal().string() + "/";
  for (const nlohmann::json& p : *packages) {
    auto source = p.find("source");
    auto manifest = p.find("manifest_path");
    // Cargo gives a null `source` to packages found by path; those from a registry or git have one
    // and need no link.
    if ((source != p.end() && !source->is_null()) || manifest == p.end() ||
        !manifest->is_string()) {
      continue;
    }
    std::string dir =
        fs::path(manifest->get<std::string>()).parent_path().lexically_normal().string();
    // The closing slash keeps /p/ws2 from passing as inside /p/ws, and lets a package at the root
    // itself count as inside.
    if ((dir + "/").compare(0, prefix.size(), prefix) != 0) out.push_back(dir);
  }
  return out;
}

std::string mirror_workspace(const std::string& root, const std::string& target_dir,
                             const std::vector<std::string>& metadata_argv, const std::string& dir,
                             std::string& why) {
  namespace fs = std::filesystem;
  std::ifstream in(fs::path(root) / "Cargo.lock", std::ios::binary);
  std::ostringstream lock;
  lock << in.rdbuf();
  if (!in) {
    why = "cannot read " + (fs::path(root) / "Cargo.lock").string();
    return {};
  }
  // The top-level entry that holds the target directory, where the mirror goes, stays out.
  fs::path target =
      fs::path(target_dir).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
  // For root /p/ws and target directory /p/ws/target/x this is "target". A target directory
  // outside the root leaves out nothing.
  std::string inside =
      target.empty() || *target.begin() == ".." ? std::string() : target.begin()->string();
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name != "Cargo.lock" && name != inside) entries.push_back(name);
  }
  // Directory order is unspecified; sorting makes the links come out in the same order each time.
  std::sort(entries.begin(), entries.end());
  Mirror mirror = mirror_of(root, entries, outside_packages(metadata_argv, root), dir);
  if (mirror.root.empty() || !lay_out(mirror, dir, as_version_3(lock.str()))) {
    why = "cannot lay out a mirror of the workspace in " + dir;
    return {};
  }
  return mirror.root + "/Cargo.toml";
}

void write_lock(const std::string& cargo, const std::string& manifest_path,
                const std::vector<std::string>& cargo_args) {
  std::vector<std::string> argv{cargo, "generate-lockfile"};
  if (!manifest_path.empty()) argv.insert(argv.end(), {"--manifest-path", manifest_path});
  bool offline = false;
  for (const std::string& a : cargo_args) {
    if (a == "--") break;
    // `--frozen` also forbids network access, so it is passed on as `--offline`. `--locked` is not
    // passed on, as this command is there to write the lock file.
    offline = offline || a == "--offline" || a == "--frozen";
  }
  if (offline) argv.push_back("--offline");
  process::run(argv, true);
}

std::string package_of(std::string_view id) {
  size_t space = id.find(' ');
  if (space != std::string_view::npos) {
    size_t second = id.find(' ', space + 1);
    if (second == std::string_view::npos || space == 0) return {};
    return std::string(id.substr(0, second));
  }
  size_t hash = id.rfind('#');
  if (hash == std::string_view::npos) return {};
  std::string_view fragment = id.substr(hash + 1);
  size_t at = fragment.find('@');
  if (at != std::string_view::npos) {
    return std::string(fragment.substr(0, at)) + " " + std::string(fragment.substr(at + 1));
  }
  // A query such as "?branch=a/b" is cut off first, or its slash would be taken for the one before
  // the folder name.
  std::string_view url = id.substr(0, std::min(id.find('?'), hash));
  size_t slash = url.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == url.size() || fragment.empty()) return {};
  return std::string(url.substr(slash + 1)) + " " + std::string(fragment);
}

// Gives the package that a line of cargo's output calls too new for the compiler, in the same form
// as `package_of`, or an empty string for other lines.
std::string too_new_for(std::string_view line) {
  // Cargo before 1.79: "error: package `name v0.1.0 (...)` cannot be built because it requires
  // rustc 1.70 or newer, ...".
  constexpr std::string_view kOld = "error: package `";
  if (line.substr(0, kOld.size()) == kOld &&
      line.find("` cannot be built because it requires rustc ") != std::string_view::npos) {
    std::string_view rest = line.substr(kOld.size());
    size_t space = rest.find(' ');
    if (space == std::string_view::npos || rest.substr(space + 1, 1) != "v") return {};
    std::string_view version = rest.substr(space + 2);
    // The version ends at a space when a path follows it, and at the backquote when none does.
    version = version.substr(0, std::min(version.find(' '), version.find('`')));
    return std::string(rest.substr(0, space)) + " " + std::string(version);
  }
  // Later: "  name@0.1.0 requires rustc 1.70", below "rustc 1.63.0 is not supported by ...".
  size_t start = line.find_first_not_of(' ');
  // The later form is indented, so a line starting in the first column is not one of its entries.
  if (start == std::string_view::npos || start == 0) return {};
  std::string_view rest = line.substr(start);
  size_t at = rest.find('@');
  size_t space = rest.find(' ');
  if (at == std::string_view::npos || space == std::string_view::npos || at > space ||
      rest.substr(space, 16) != " requires rustc ") {
    return {};
  }
  return std::string(rest.substr(0, at)) + " " + std::string(rest.substr(at + 1, space - at - 1));
}

// Replaces the "(as ...)" ending of a range's words with the compiler really used: "stable 1.56 to
// 1.59 (as rustc 1.59.0)" becomes "stable 1.56 to 1.59 (on rustc 1.58.1)", with the path added
// when `rustc` holds one.
std::string words_on(const std::string& words, const toolchain::Installed& compiler) {
  std::string_view w = words;
  size_t as = w.rfind(" (as ");
  if (as != std::string_view::npos) w = w.substr(0, as);
  std::string version = compiler.compiler.version_text;
  version = version.substr(0, version.find(" ("));
  if (compiler.rustc.find('/') == std::string::npos)
    return std::string(w) + " (on " + version + ")";
  return std::string(w) + " (on " + version + ", " + compiler.rustc + ")";
}

}  // namespace tolvane::real
