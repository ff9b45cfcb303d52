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
        uses::Reading reading = uses::read(use);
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

bool start(Job& job) {
  job.started = true;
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
    // Warnings count under clippy, and only the selected packages' own.
    if (m->level == "warning" && (!clippy || own.count(m->package_id) == 0)) continue;
    if (!shown.insert(m->rendered).second) continue;
    o.messages.push_back(std::move(*m));
  }
  o.ok = o.messages.empty() && job.status == 0 && !job.spawn_failed;
  if (job.status != 0 && o.messages.empty()) {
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

// How many diagnostics of a failed range the human report shows.
constexpr size_t kShown = 3;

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
  const std::vector<ranges::Range> all = ranges::compute(selectors, floors, time::today());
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
    job.argv = {cargo, options.clippy ? "clippy" : "check", "--all-targets", "--message-format",
                "json"};
    if (!options.manifest_path.empty()) {
      job.argv.push_back("--manifest-path");
      job.argv.push_back(options.manifest_path);
    }
    for (const Package& p : ws->packages) {
      if (v && std::tie(v->minor, v->patch) < std::tie(p.floor.minor, p.floor.patch)) continue;
      job.argv.push_back("-p");
      job.argv.push_back(p.name);
    }
    std::string dir = (options.clippy ? "clippy-" : "") + directory_name(r.rustc_version);
    job.target_dir = (base / dir).string();
    job.argv.push_back("--target-dir");
    job.argv.push_back(job.target_dir);
    job.argv.insert(job.argv.end(), options.cargo_args.begin(), options.cargo_args.end());
    std::vector<std::string> set{"TOLVANE_PRETEND_RUSTC_VERSION=" + r.rustc_version};
    std::vector<std::string> unset{"MAKEFLAGS", "MFLAGS", "CARGO_MAKEFLAGS"};
    if (shared) set.push_back("CARGO_MAKEFLAGS=" + jobserver.makeflags());
    if (options.clippy) {
      // The package's own settings, judged by the range's oldest compiler.
      fs::path conf = base / dir / "clippy-conf";
      std::error_code ec;
      fs::create_directories(conf, ec);
      std::string config = clippy_config(ws->packages.front().dir);
      std::ofstream file(conf / "clippy.toml", std::ios::binary | std::ios::trunc);
      file << with_msrv(config, ranges::to_string(r.lowest));
      if (!file) {
        err << "error: cannot write " << (conf / "clippy.toml").string() << "\n";
        return 2;
      }
      set.push_back("CLIPPY_CONF_DIR=" + conf.string());
      set.push_back("TOLVANE_NO_MSRV_ALLOW=1");
    } else {
      unset.push_back("TOLVANE_NO_MSRV_ALLOW");
    }
    for (const std::string& s : set) {
      if (s.compare(0, 16, "CARGO_MAKEFLAGS=") == 0) continue;
      size_t eq = s.find('=');
      job.shown_env += s.substr(0, eq + 1) + quoted(s.substr(eq + 1)) + " ";
    }
    job.env = environment(set, unset);
    queue.push_back(std::move(job));
  }

  // Cargo writes a missing Cargo.lock; one cargo does that before the others start.
  std::error_code ec;
  bool one_first = !fs::exists(ws->root / "Cargo.lock", ec);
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
      if (start(job)) {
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
    one_first = false;
  }
  if (progress) err << "\r\033[K" << std::flush;

  int status = 0;
  size_t failed = 0;
  nlohmann::ordered_json report = nlohmann::ordered_json::array();
  std::ostringstream text;
  for (const Job& job : queue) {
    Outcome o = outcome_of(job, own, options.clippy);
    if (o.cargo_failed) status = 2;
    if (!o.ok) {
      ++failed;
      if (status == 0) status = 1;
    }
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    for (const Message& m : o.messages) errors.push_back(m.rendered);
    for (const std::string& e : o.cargo_errors) errors.push_back(e + "\n");
    report.push_back({{"range", job.range->words},
                      {"rustc_version", job.range->rustc_version},
                      {"ok", o.ok},
                      {"errors", errors}});
    text << job.range->words << ": " << (o.ok ? "ok" : "failed") << "\n";
    if (o.ok) continue;
    for (size_t i = 0; i < o.messages.size() && i < kShown; ++i) {
      const Message& m = o.messages[i];
      text << "    " << (m.location.empty() ? "" : m.location + ": ") << m.headline << "\n";
    }
    if (o.messages.size() > kShown) {
      text << "    and " << o.messages.size() - kShown << " more\n";
    }
    for (const std::string& e : o.cargo_errors) text << "    " << e << "\n";
    text << "    to see it: " << job.shown_env << "cargo " << (options.clippy ? "clippy" : "check")
         << " --all-targets --target-dir " << quoted(job.target_dir) << "\n";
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
