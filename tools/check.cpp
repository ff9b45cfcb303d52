#include "tools/check.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "host/base_ostream.h"
#include "source/lexer.h"
#include "src/time.h"
#include "src/version_text.h"
#include "tools/audit.h"
#include "tools/process.h"
#include "tools/ranges.h"
#include "tools/toolchain.h"
#include "tools/uses.h"

extern char** environ;

namespace tolvane::check {

namespace fs = std::filesystem;

namespace {

std::string string_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr std::string_view kMsrvNote = "the MSRV in `clippy.toml` and `Cargo.toml` differ";

}  // namespace

std::optional<Message> read_message(std::string_view line) {
  if (line.empty() || line.front() != '{') return std::nullopt;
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
  if (text.compare(0, kMsrvNote.size(), kMsrvNote) == 0) return std::nullopt;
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
      auto [it, added] = index.emplace(m.rendered, out.size());
      if (added) out.push_back(Finding{m, {}});
      std::vector<size_t>& ranges = out[it->second].ranges;
      if (ranges.empty() || ranges.back() != r) ranges.push_back(r);
    }
  }
  std::stable_sort(out.begin(), out.end(), [&](const Finding& a, const Finding& b) {
    auto rank = [&](const Finding& f) {
      return std::make_pair(f.message.level != "error", f.ranges.size() == per_range.size());
    };
    return rank(a) < rank(b);
  });
  return out;
}

std::string with_msrv(std::string_view toml, const std::string& msrv) {
  std::string out = "msrv = \"" + msrv + "\"\n";
  bool top = true;
  while (!toml.empty()) {
    size_t eol = toml.find('\n');
    std::string_view line = toml.substr(0, eol == std::string_view::npos ? toml.size() : eol + 1);
    toml.remove_prefix(line.size());
    std::string_view s = line;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '[') top = false;
    if (top) {
      for (std::string_view key : {"msrv", "\"msrv\"", "'msrv'"}) {
        if (s.substr(0, key.size()) != key) continue;
        std::string_view rest = s.substr(key.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
          rest.remove_prefix(1);
        if (!rest.empty() && rest.front() == '=') line = {};
      }
    }
    out += line;
    if (!line.empty() && line.back() != '\n') out += '\n';
  }
  return out;
}

size_t job_limit(const std::vector<std::string>& cargo_args, const char* env, size_t cpus) {
  auto number = [](const std::string& s) -> std::optional<size_t> {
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
    if ((a == "-j" || a == "--jobs") && i + 1 < cargo_args.size()) {
      n = number(cargo_args[i + 1]);
    } else if (a.compare(0, 7, "--jobs=") == 0) {
      n = number(a.substr(7));
    } else if (a.compare(0, 2, "-j") == 0) {
      n = number(a.substr(2));
    }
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
    std::string_view name = std::string_view(a).substr(0, a.find('='));
    for (std::string_view f : kFlags) {
      if (name == f) return true;
    }
  }
  return false;
}

std::string shell_word(const std::string& word) {
  bool plain = !word.empty();
  for (char c : word) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) ||
                      std::string_view("-_./=:,+@%").find(c) != std::string_view::npos);
  }
  if (plain) return word;
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::set<std::string> shared_units(const nlohmann::json& metadata, std::string_view plug_in) {
  std::set<std::string> out;
  auto packages = metadata.find("packages");
  auto resolve = metadata.find("resolve");
  if (packages == metadata.end() || !packages->is_array() || resolve == metadata.end() ||
      !resolve->is_object()) {
    return out;
  }
  auto nodes = resolve->find("nodes");
  if (nodes == resolve->end() || !nodes->is_array()) return out;
  // Each package's dependencies, and whether it reaches the plug-in.
  std::map<std::string, std::vector<std::string>> deps;
  for (const nlohmann::json& n : *nodes) {
    std::vector<std::string>& d = deps[string_field(n, "id")];
    auto list = n.find("dependencies");
    if (list == n.end() || !list->is_array()) continue;
    for (const nlohmann::json& id : *list) {
      if (id.is_string()) d.push_back(id.get<std::string>());
    }
  }
  std::map<std::string, const nlohmann::json*> by_id;
  for (const nlohmann::json& p : *packages) by_id[string_field(p, "id")] = &p;
  std::map<std::string, bool> reaches;
  // Depth-first with an explicit stack; a package is settled once all its dependencies are.
  for (const auto& [root, unused] : deps) {
    std::vector<std::pair<std::string, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
      auto& [id, next] = stack.back();
      if (reaches.count(id) != 0) {
        stack.pop_back();
        continue;
      }
      const std::vector<std::string>& d = deps[id];
      if (next < d.size()) {
        const std::string& child = d[next++];
        if (reaches.count(child) == 0) stack.emplace_back(child, 0);
        continue;
      }
      auto pkg = by_id.find(id);
      bool r = pkg != by_id.end() && string_field(*pkg->second, "name") == plug_in;
      for (const std::string& child : d) r = r || reaches[child];
      reaches[id] = r;
      stack.pop_back();
    }
  }
  for (const auto& [id, pkg] : by_id) {
    auto source = pkg->find("source");
    if (source == pkg->end() || !source->is_string() || reaches[id]) continue;
    std::string name = string_field(*pkg, "name");
    out.insert(name);
    std::replace(name.begin(), name.end(), '-', '_');
    out.insert(name);
    auto targets = pkg->find("targets");
    if (targets == pkg->end() || !targets->is_array()) continue;
    for (const nlohmann::json& t : *targets) {
      std::string crate = string_field(t, "name");
      // A build script's units are named after its package.
      if (crate == "build-script-build") continue;
      std::replace(crate.begin(), crate.end(), '-', '_');
      out.insert(crate);
    }
  }
  return out;
}

bool is_unit_of(std::string_view entry, const std::set<std::string>& units) {
  size_t dash = entry.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  std::string stem(entry.substr(0, dash));
  if (units.count(stem) != 0) return true;
  return stem.compare(0, 3, "lib") == 0 && units.count(stem.substr(3)) != 0;
}

std::string directory_name(const std::string& rustc_version) {
  std::string_view s = rustc_version;
  if (s.substr(0, 6) == "rustc ") s.remove_prefix(6);
  std::string name(s.substr(0, s.find(' ')));
  if (name.find("-nightly") != std::string::npos) {
    size_t close = s.rfind(')');
    size_t space = s.rfind(' ', close);
    if (close != std::string_view::npos && space != std::string_view::npos) {
      name += "-" + std::string(s.substr(space + 1, close - space - 1));
    }
  }
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  }
  return name;
}

namespace {

struct Package {
  std::string name;
  std::string id;
  fs::path dir;
  constancy::Minimum floor;
};

// The selected packages and the selectors of their uses of the plug-in (malformed ones left to
// the compiler, which reports them in every range).
struct Workspace {
  fs::path root;
  fs::path target_dir;
  std::vector<Package> packages;
  std::vector<Expr> selectors;
};

// Nothing, after a message on `err`, when cargo fails or a package is unknown.
std::optional<Workspace> load(const Options& options, std::ostream& err) {
  std::optional<audit::Workspace> audited =
      audit::load(options.manifest_path, options.packages, err);
  if (!audited) return std::nullopt;
  Workspace ws;
  ws.root = audited->root;
  ws.target_dir = audited->target_dir;
  for (const audit::Member& m : audited->members) {
    ws.packages.push_back(Package{m.name, m.id, m.dir, m.package.minimum});
  }
  // Every use the audit finds, in each file for each package that compiles it.
  for (const auto& [file, owned_by] : audited->owners) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that cannot be read or lexed is the compiler's to report.
    if (!in) continue;
    const audit::Member& first = audited->members[owned_by.front()];
    lexer::SourceMap map;
    uint32_t id = map.add_file(file.string(), text.str());
    Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, first.edition);
    if (!tokens.ok()) continue;
    for (size_t k : owned_by) {
      uses::Names names = audit::names_in(audited->members[k], file, map, id, tokens.value());
      for (const uses::Use& use : uses::find(map, id, tokens.value(), names)) {
        uses::Reading reading = uses::read(use, options.today);
        if (reading.selector.ok()) ws.selectors.push_back(reading.selector.take());
      }
    }
  }
  return ws;
}

// The clippy configuration a package's build would find: from CLIPPY_CONF_DIR or the package's
// directory upwards, `.clippy.toml` or `clippy.toml`.
std::string clippy_config(const fs::path& package_dir) {
  const char* env = std::getenv("CLIPPY_CONF_DIR");
  std::error_code ec;
  for (fs::path dir = env != nullptr && *env != '\0' ? fs::path(env) : package_dir; !dir.empty();
       dir = dir.parent_path()) {
    for (const char* name : {".clippy.toml", "clippy.toml"}) {
      if (!fs::is_regular_file(dir / name, ec)) continue;
      std::ifstream in(dir / name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      return text.str();
    }
    if (dir == dir.parent_path()) break;
  }
  return {};
}

// The units a range's target directory may share with another's, from `cargo metadata` with
// the dependencies resolved (nothing when that fails: every range then builds everything).
std::set<std::string> shareable(const Options& options) {
  const char* env = std::getenv("CARGO");
  std::vector<std::string> argv{env != nullptr && *env != '\0' ? env : "cargo", "metadata",
                                "--format-version", "1", "--offline"};
  if (!options.manifest_path.empty()) {
    argv.push_back("--manifest-path");
    argv.push_back(options.manifest_path);
  }
  std::optional<process::Output> metadata = process::run(argv, true);
  if (!metadata || metadata->status != 0) return {};
  nlohmann::json meta = nlohmann::json::parse(metadata->out, nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) return {};
  return shared_units(meta, "tolvane");
}

// Lays out `to` (which does not exist) with the units of `units` that `from` holds, each file a
// hard link to the one in `from` (a copy where links cannot be made), so that cargo finds them
// fresh there and builds only the rest. Nothing else is taken: cargo's own files, the
// incremental caches, the other units. False when `to` could not be made.
bool seed(const fs::path& from, const fs::path& to, const std::set<std::string>& units) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  // Each folder to walk, whether it is inside a taken unit, and its depth below `from`: the
  // units' folders sit at `debug/deps` or `<target>/debug/deps`.
  struct Folder {
    fs::path path;
    bool inside;
    int depth;
  };
  std::vector<Folder> stack{{from, false, 0}};
  while (!stack.empty()) {
    Folder dir = stack.back();
    stack.pop_back();
    const fs::path kind = dir.path.filename();
    const bool units_folder =
        !dir.inside && (kind == "deps" || kind == ".fingerprint" || kind == "build");
    for (fs::directory_iterator it(dir.path, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code type_ec;
      const bool link = it->is_symlink(type_ec);
      const bool is_dir = !link && it->is_directory(type_ec);
      const bool unit = dir.inside || (units_folder && is_unit_of(p.filename().string(), units));
      // Outside the units' folders only the folders that lead to them.
      if (!unit && (units_folder || !is_dir || dir.depth > 2 || p.filename() == "incremental")) {
        continue;
      }
      fs::path dest = to / fs::relative(p, from, type_ec);
      if (is_dir) {
        fs::create_directory(dest, type_ec);
        stack.push_back({p, unit, dir.depth + 1});
      } else if (link) {
        fs::copy_symlink(p, dest, type_ec);
      } else {
        fs::create_hard_link(p, dest, type_ec);
        if (type_ec) fs::copy_file(p, dest, type_ec);
      }
    }
  }
  return true;
}

// Removes the incremental caches of the plug-in's library under a range's target directory
// (`debug/incremental/tolvane-*`, also below a target triple): cargo keeps one only because the
// plug-in is a path dependency, and it serves no run of the range, as the plug-in changes only
// when its own sources do.
void drop_plug_in_caches(const fs::path& target_dir) {
  std::error_code ec;
  std::vector<fs::path> profiles;
  for (fs::directory_iterator it(target_dir, ec), end; !ec && it != end; it.increment(ec)) {
    profiles.push_back(it->path());
    std::error_code inner;
    for (fs::directory_iterator jt(it->path(), inner); !inner && jt != end; jt.increment(inner)) {
      profiles.push_back(jt->path());
    }
  }
  for (const fs::path& p : profiles) {
    std::error_code inner;
    for (fs::directory_iterator it(p / "incremental", inner), end; !inner && it != end;
         it.increment(inner)) {
      if (it->path().filename().string().compare(0, 8, "tolvane-") != 0) continue;
      std::error_code removed;
      fs::remove_all(it->path(), removed);
    }
  }
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct Job {
  const ranges::Range* range;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  // The variables that make the range, as a shell would set them.
  std::string shown_env;
  // The command that reproduces the range's run, with its arguments as a shell would take them.
  std::string shown_command;
  // The environment when it runs alone, without the jobserver the ranges side by side share.
  std::vector<std::string> alone_env;
  std::string target_dir;
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::string out;
  std::string err;
  int status = 0;
  bool started = false;
  bool done = false;
  bool spawn_failed = false;
};

// The environment with `set` (NAME=value each) in place of the variables of those names and
// without those named in `unset`.
std::vector<std::string> environment(const std::vector<std::string>& set,
                                     const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view var(*e);
    std::string_view name = var.substr(0, var.find('='));
    bool drop = std::find(unset.begin(), unset.end(), name) != unset.end();
    for (const std::string& s : set)
      drop |= s.compare(0, name.size() + 1, std::string(name) + "=") == 0;
    if (!drop) out.emplace_back(var);
  }
  out.insert(out.end(), set.begin(), set.end());
  return out;
}

bool start(Job& job, bool alone) {
  job.started = true;
  if (alone) job.env = job.alone_env;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& e : job.env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  int rc = posix_spawnp(&job.pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return false;
  }
  job.out_fd = out_pipe[0];
  job.err_fd = err_pipe[0];
  return true;
}

// Reads what the running jobs print until one of them ends.
void wait_for_one(std::vector<Job*>& running) {
  while (true) {
    std::vector<pollfd> fds;
    std::vector<std::pair<Job*, bool>> owner;
    for (Job* j : running) {
      if (j->out_fd >= 0) {
        fds.push_back(pollfd{j->out_fd, POLLIN, 0});
        owner.emplace_back(j, true);
      }
      if (j->err_fd >= 0) {
        fds.push_back(pollfd{j->err_fd, POLLIN, 0});
        owner.emplace_back(j, false);
      }
    }
    for (auto it = running.begin(); it != running.end(); ++it) {
      Job* j = *it;
      if (j->out_fd >= 0 || j->err_fd >= 0) continue;
      int status = 0;
      while (waitpid(j->pid, &status, 0) < 0 && errno == EINTR) {
      }
      j->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      j->done = true;
      running.erase(it);
      return;
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    char buf[65536];
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto [job, is_out] = owner[i];
      int& fd = is_out ? job->out_fd : job->err_fd;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        (is_out ? job->out : job->err).append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
  }
}

// A make jobserver that the cargos share: a pipe holding one token per job beyond the one each
// cargo has of its own.
struct Jobserver {
  int fds[2] = {-1, -1};
  ~Jobserver() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  bool open(size_t tokens) {
    if (pipe(fds) != 0) return false;
    std::string bytes(tokens, '|');
    return bytes.empty() || write(fds[1], bytes.data(), bytes.size()) == ssize_t(bytes.size());
  }
  std::string makeflags() const {
    std::string pair = std::to_string(fds[0]) + "," + std::to_string(fds[1]);
    return "-j --jobserver-fds=" + pair + " --jobserver-auth=" + pair;
  }
};

struct Outcome {
  bool ok = true;
  // Cargo ended with a failure that no diagnostic explains.
  bool cargo_failed = false;
  std::vector<Message> messages;
  std::vector<std::string> cargo_errors;
};

Outcome outcome_of(const Job& job, const std::set<std::string>& own, bool clippy) {
  Outcome o;
  std::set<std::string> shown;
  std::string_view rest = job.out;
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::optional<Message> m = read_message(line);
    if (!m) continue;
    // Warnings are shown under clippy, and only the selected packages' own.
    if (m->level == "warning" && (!clippy || own.count(m->package_id) == 0)) continue;
    if (!shown.insert(m->rendered).second) continue;
    o.messages.push_back(std::move(*m));
  }
  const bool errors = std::any_of(o.messages.begin(), o.messages.end(),
                                  [](const Message& m) { return m.level == "error"; });
  o.ok = !errors && job.status == 0 && !job.spawn_failed;
  if (job.status != 0 && !errors) {
    o.cargo_failed = true;
    std::string_view err = job.err;
    while (!err.empty()) {
      size_t eol = err.find('\n');
      std::string_view line = err.substr(0, eol);
      err = eol == std::string_view::npos ? std::string_view() : err.substr(eol + 1);
      if (line.substr(0, 6) == "error:" || line.substr(0, 6) == "error[") {
        o.cargo_errors.emplace_back(line);
      }
    }
    if (job.spawn_failed) o.cargo_errors.push_back("error: cannot run `" + job.argv[0] + "`");
    if (o.cargo_errors.empty()) {
      o.cargo_errors.push_back("error: `cargo` exited with status " + std::to_string(job.status));
    }
  }
  return o;
}

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<Workspace> ws = load(options, err);
  if (!ws) return 2;
  std::vector<const Expr*> selectors;
  for (const Expr& e : ws->selectors) selectors.push_back(&e);
  std::vector<constancy::Minimum> floors;
  for (const Package& p : ws->packages) floors.push_back(p.floor);
  if (floors.empty()) {
    err << "error: no package to check\n";
    return 2;
  }
  // The compiler cargo runs here ($RUSTC, else `rustc`), as which the range holding it is checked.
  const toolchain::Compiler here = toolchain::find();
  const std::vector<ranges::Range> all =
      ranges::compute(selectors, floors, options.today, here.version_text);
  std::set<std::string> own;
  for (const Package& p : ws->packages) own.insert(p.id);

  const char* env = std::getenv("CARGO");
  const std::string cargo = env != nullptr && *env != '\0' ? env : "cargo";
  const size_t jobs = job_limit(options.cargo_args, std::getenv("CARGO_BUILD_JOBS"),
                                std::max<size_t>(std::thread::hardware_concurrency(), 1));
  const size_t side_by_side = std::min(jobs, all.size());
  Jobserver jobserver;
  const bool shared = jobserver.open(jobs - side_by_side);
  const fs::path base = ws->target_dir / "tolvane-check";

  std::vector<Job> queue;
  for (const ranges::Range& r : all) {
    Optional<Version> v = version::parse_rustc_version(StrView(r.rustc_version));
    Job job;
    job.range = &r;
    const char* subcommand = options.clippy ? "clippy" : "check";
    std::vector<std::string> args;
    if (!selects_targets(options.cargo_args)) args.push_back("--all-targets");
    if (!options.manifest_path.empty()) {
      args.push_back("--manifest-path");
      args.push_back(options.manifest_path);
    }
    for (const Package& p : ws->packages) {
      if (v && std::tie(v->minor, v->patch) < std::tie(p.floor.minor, p.floor.patch)) continue;
      args.push_back("-p");
      args.push_back(p.name);
    }
    std::string dir = (options.clippy ? "clippy-" : "") + directory_name(r.rustc_version);
    job.target_dir = (base / dir).string();
    args.push_back("--target-dir");
    args.push_back(job.target_dir);
    args.insert(args.end(), options.cargo_args.begin(), options.cargo_args.end());
    job.argv = {cargo, subcommand, "--message-format", "json"};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.shown_command = std::string("cargo ") + subcommand;
    for (const std::string& a : args) job.shown_command += " " + shell_word(a);
    std::vector<std::string> set{"TOLVANE_PRETEND_RUSTC_VERSION=" + r.rustc_version};
    std::vector<std::string> unset{"MAKEFLAGS", "MFLAGS", "CARGO_MAKEFLAGS"};
    if (options.clippy) {
      // The package's own settings, judged by the range's oldest compiler; written only when
      // they change, as clippy rechecks the package when the file is newer.
      fs::path conf = base / "clippy-conf" / dir;
      std::error_code ec;
      fs::create_directories(conf, ec);
      std::string config =
          with_msrv(clippy_config(ws->packages.front().dir), ranges::to_string(r.lowest));
      std::ifstream old(conf / "clippy.toml", std::ios::binary);
      std::ostringstream old_text;
      old_text << old.rdbuf();
      if (!old || old_text.str() != config) {
        std::ofstream file(conf / "clippy.toml", std::ios::binary | std::ios::trunc);
        file << config;
        if (!file) {
          err << "error: cannot write " << (conf / "clippy.toml").string() << "\n";
          return 2;
        }
      }
      set.push_back("CLIPPY_CONF_DIR=" + conf.string());
      set.push_back("TOLVANE_NO_MSRV_ALLOW=1");
    } else {
      unset.push_back("TOLVANE_NO_MSRV_ALLOW");
    }
    for (const std::string& s : set) {
      size_t eq = s.find('=');
      job.shown_env += s.substr(0, eq + 1) + quoted(s.substr(eq + 1)) + " ";
    }
    job.alone_env = environment(set, unset);
    if (shared) set.push_back("CARGO_MAKEFLAGS=" + jobserver.makeflags());
    job.env = environment(set, unset);
    queue.push_back(std::move(job));
  }

  // A range whose target directory is not there yet gets the units it can share from the first
  // range's, which runs alone before the others: so the dependencies that do not depend on
  // tolvane are built once. Cargo also writes a missing Cargo.lock in that first run.
  std::error_code ec;
  std::vector<size_t> missing;
  for (size_t i = 1; i < queue.size(); ++i) {
    if (!fs::exists(queue[i].target_dir, ec)) missing.push_back(i);
  }
  bool one_first = !missing.empty() || !fs::exists(ws->root / "Cargo.lock", ec);
  const bool progress = isatty(STDERR_FILENO) != 0;
  size_t finished = 0;
  std::vector<Job*> running;
  auto show = [&]() {
    if (!progress) return;
    std::string line = "tolvane check: " + std::to_string(finished) + " of " +
                       std::to_string(queue.size()) + " ranges done";
    if (!running.empty()) line += "; checking " + running.front()->range->words;
    err << "\r\033[K" << line << std::flush;
  };
  size_t next = 0;
  while (finished < queue.size()) {
    size_t limit = one_first && finished == 0 ? 1 : side_by_side;
    while (next < queue.size() && running.size() < limit) {
      Job& job = queue[next++];
      if (start(job, limit == 1 && next == 1)) {
        running.push_back(&job);
      } else {
        job.spawn_failed = true;
        job.done = true;
        job.status = -1;
        ++finished;
      }
    }
    show();
    if (running.empty()) continue;
    wait_for_one(running);
    ++finished;
    if (one_first && !missing.empty() && fs::exists(queue[0].target_dir, ec)) {
      const std::set<std::string> units = shareable(options);
      for (size_t i : missing) seed(queue[0].target_dir, queue[i].target_dir, units);
    }
    one_first = false;
  }
  if (progress) err << "\r\033[K" << std::flush;
  const bool checks_plug_in = std::any_of(ws->packages.begin(), ws->packages.end(),
                                          [](const Package& p) { return p.name == "tolvane"; });
  if (!checks_plug_in) {
    for (const Job& job : queue) drop_plug_in_caches(job.target_dir);
  }

  int status = 0;
  size_t failed = 0;
  nlohmann::ordered_json report = nlohmann::ordered_json::array();
  std::ostringstream text;
  std::vector<std::vector<Message>> per_range;
  for (const Job& job : queue) {
    Outcome o = outcome_of(job, own, options.clippy);
    if (o.cargo_failed) status = 2;
    if (!o.ok) {
      ++failed;
      if (status == 0) status = 1;
    }
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const Message& m : o.messages)
      (m.level == "error" ? errors : warnings).push_back(m.rendered);
    for (const std::string& e : o.cargo_errors) errors.push_back(e + "\n");
    report.push_back({{"range", job.range->words},
                      {"rustc_version", job.range->rustc_version},
                      {"ok", o.ok},
                      {"errors", errors},
                      {"warnings", warnings}});
    text << job.range->words << ": " << (o.ok ? "ok" : "failed");
    if (!warnings.empty()) {
      text << ", " << warnings.size() << (warnings.size() == 1 ? " warning" : " warnings");
    }
    text << "\n";
    per_range.push_back(std::move(o.messages));
    if (o.ok) continue;
    for (const std::string& e : o.cargo_errors) text << "    " << e << "\n";
    text << "    to see it: " << job.shown_env << job.shown_command << "\n";
  }
  for (const Finding& f : findings(per_range)) {
    const Message& m = f.message;
    text << (m.location.empty() ? "" : m.location + ": ") << m.headline << "\n    in ";
    if (f.ranges.size() == queue.size() && queue.size() > 1) {
      text << "every range";
    } else {
      for (size_t i = 0; i < f.ranges.size(); ++i) {
        text << (i == 0 ? "" : ", ") << queue[f.ranges[i]].range->words;
      }
    }
    text << "\n";
  }
  if (options.json) {
    out << report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  } else {
    out << text.str() << "tolvane check" << (options.clippy ? " --clippy" : "") << ": "
        << queue.size() << (queue.size() == 1 ? " range" : " ranges") << ", " << failed
        << " failed\n";
  }
  return status;
}

}  // namespace tolvane::check
