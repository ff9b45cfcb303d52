#include "tools/check.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <thread>
#include <tuple>

#include "base/base_ostream.h"
#include "source/lexer.h"
#include "src/time.h"
#include "src/version_text.h"
#include "tools/cargo.h"
#include "tools/file.h"
#include "tools/process.h"
#include "tools/ranges.h"
#include "tools/real.h"
#include "tools/report.h"
#include "tools/target_dir.h"
#include "tools/toolchain.h"
#include "tools/uses.h"
#include "tools/workspace.h"

namespace tolvane::check {

namespace fs = std::filesystem;

// Writes the new msrv first, ahead of any table header, so that TOML reads it as a top-level key,
// and drops an existing top-level msrv because TOML forbids defining a key twice. Other lines are
// kept, and a last line without a newline gets one.
std::string with_msrv(std::string_view toml, const std::string& msrv) {
  std::string out = "msrv = \"" + msrv + "\"\n";
  bool top = true;
  while (!toml.empty()) {
    size_t eol = toml.find('\n');
    std::string_view line = toml.substr(0, eol == std::string_view::npos ? toml.size() : eol + 1);
    toml.remove_prefix(line.size());
    std::string_view s = line;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // From the first table header on, an msrv key belongs to that table and is left alone.
    if (!s.empty() && s.front() == '[') top = false;
    if (top) {
      for (std::string_view key : {"msrv", "\"msrv\"", "'msrv'"}) {
        if (s.substr(0, key.size()) != key) continue;
        std::string_view rest = s.substr(key.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
          rest.remove_prefix(1);
        // Requiring the equals sign keeps longer keys that merely begin with msrv.
        if (!rest.empty() && rest.front() == '=') line = {};
      }
    }
    out += line;
    if (!line.empty() && line.back() != '\n') out += '\n';
  }
  return out;
}

// Makes a file name from a rustc version line. "rustc 1.60.0 (hash date)" gives "1.60.0"; for a
// nightly, the last word in the parentheses is added, as in "1.70.0-nightly-2023-03-01", because
// nightlies of one version differ by date.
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
  // Whatever else the version text holds, no slash or space reaches the path.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
  }
  return name;
}

namespace {

// The selectors of the uses of the plug-in in every file of `ws`, for each package that compiles
// it; malformed ones, and files that cannot be read or lexed, are left to the compiler, which
// reports them in every range.
std::vector<Expr> selectors_of(const workspace::Workspace& ws, Date today) {
  std::vector<Expr> out;
  for (const auto& [file, owned_by] : ws.owners) {
    std::optional<std::string> text = file::read_regular(file);
    if (!text) continue;
    lexer::SourceMap map;
    uint32_t id = map.add_file(file.string(), *text);
    Result<std::vector<lexer::Token>> tokens =
        lexer::lex_tokens(map, id, ws.members[owned_by.front()].edition);
    if (!tokens.ok()) continue;
    for (size_t k : owned_by) {
      imports::Names names = workspace::names_in(ws.members[k], file, map, id, tokens.value());
      for (const uses::Use& use : uses::find(map, id, tokens.value(), names)) {
        uses::Reading reading = uses::read(use, today);
        if (reading.selector.ok()) out.push_back(reading.selector.take());
      }
    }
  }
  return out;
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
      return file::read_regular(dir / name).value_or(std::string());
    }
    if (dir == dir.parent_path()) break;
  }
  return {};
}

// A range to check: what runs, and how it is shown.
struct Job {
  const ranges::Range* range;
  // The range in words, as checked.
  std::string words;
  // The installed compiler it is checked on, or null when pretended.
  const toolchain::Installed* on = nullptr;
  // Whether that compiler's own cargo runs it, in a target directory of its own.
  bool own_cargo = false;
  // Why it is pretended though a compiler installed lies in it.
  std::string why;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  // The environment when it runs alone, without the jobserver the ranges side by side share.
  std::vector<std::string> alone_env;
  // The variables that make the range, as a shell would set them.
  std::string shown_env;
  // The command that reproduces the range's run, with its arguments as a shell would take them.
  std::string shown_command;
  std::string target_dir;
};

// The outcome of `job`, whose run left `result`: its errors, and its warnings under clippy of the
// packages in `own`, each once; `*cargo_failed` is set when cargo failed without a diagnostic to
// explain it.
report::RangeRun outcome_of(const Job& job, const process::Finished& result,
                            const std::set<std::string>& own, bool clippy, bool* cargo_failed) {
  report::RangeRun o;
  o.words = job.range->words;
  o.rustc_version = job.range->rustc_version;
  o.reproduce = job.shown_env + job.shown_command;
  o.words_on = job.words;
  o.pretended_because = job.why;
  if (job.on != nullptr) {
    o.rustc = job.on->rustc;
    o.cargo = job.on->cargo;
    o.compiler_version = job.on->compiler.version_text;
  }
  std::set<std::string> shown;
  std::string_view rest = result.out;
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    std::optional<cargo::Message> m = cargo::read_message(line);
    if (!m) continue;
    const std::string package = real::package_of(m->package_id);
    // Warnings are shown under clippy, and only the selected packages' own.
    if (m->level == "warning" && (!clippy || own.count(package) == 0)) continue;
    if (own.count(package) == 0 && !package.empty()) {
      std::string line_shown = package + ": " + m->headline;
      if (!m->location.empty()) line_shown += " at " + m->location;
      if (std::find(o.dependency_errors.begin(), o.dependency_errors.end(), line_shown) ==
          o.dependency_errors.end()) {
        o.dependency_errors.push_back(line_shown);
        o.dependency_rendered.push_back(m->rendered);
      }
      continue;
    }
    if (!shown.insert(m->rendered).second) continue;
    o.messages.push_back(std::move(*m));
  }
  const bool errors = std::any_of(o.messages.begin(), o.messages.end(),
                                  [](const cargo::Message& m) { return m.level == "error"; });
  std::string_view lines = result.err;
  while (!lines.empty()) {
    size_t eol = lines.find('\n');
    std::string_view line = lines.substr(0, eol);
    lines = eol == std::string_view::npos ? std::string_view() : lines.substr(eol + 1);
    std::string package = real::too_new_for(line);
    if (package.empty()) continue;
    o.dependency_errors.push_back(package + ": its rust-version asks for a newer compiler");
    o.dependency_rendered.emplace_back(std::string(line) + "\n");
  }
  o.ok = !errors && o.dependency_errors.empty() && result.status == 0 && !result.spawn_failed;
  if (result.status != 0 && !errors && o.dependency_errors.empty()) {
    *cargo_failed = true;
    std::string_view err = result.err;
    while (!err.empty()) {
      size_t eol = err.find('\n');
      std::string_view line = err.substr(0, eol);
      err = eol == std::string_view::npos ? std::string_view() : err.substr(eol + 1);
      if (line.substr(0, 6) == "error:" || line.substr(0, 6) == "error[") {
        o.cargo_errors.emplace_back(line);
      }
    }
    if (result.spawn_failed) o.cargo_errors.push_back("error: cannot run `" + job.argv[0] + "`");
    if (o.cargo_errors.empty()) {
      o.cargo_errors.push_back("error: `cargo` exited with status " +
                               std::to_string(result.status));
    }
  }
  return o;
}

// What a range's check is run with, and what it is checked on.
struct Context {
  const Options& options;
  const workspace::Workspace& ws;
  const std::vector<const Expr*>& selectors;
  const std::vector<constancy::Minimum>& floors;
  // The compiler cargo runs here, and the installed ones (after it in `with_running`, for the
  // range checked as it).
  const toolchain::Compiler& here;
  std::vector<toolchain::Installed> installed;
  std::vector<toolchain::Installed> with_running;
  std::string cargo;
  // The version of the workspace's Cargo.lock (0: none, or unreadable).
  int lock = 0;
  // The folder of the ranges' target directories.
  fs::path base;
  // The jobserver the ranges side by side share, for CARGO_MAKEFLAGS; empty for none.
  std::string makeflags;
};

// The check of range `r`: on an installed compiler that lies in it where `c` has one, else as
// pretended; nothing when its clippy settings cannot be written (said on `err`).
std::optional<Job> job_for(const ranges::Range& r, const Context& c, std::ostream& err) {
  Optional<Version> v = version::parse_rustc_version(StrView(r.rustc_version));
  Job job;
  job.range = &r;
  job.words = r.words;
  real::Run on;
  const bool as_running = !c.with_running.empty() && r.rustc_version == c.here.version_text;
  const std::vector<toolchain::Installed>& candidates = as_running ? c.with_running : c.installed;
  if (std::optional<size_t> i = real::pick(r, c.selectors, c.floors, candidates)) {
    // Checked as the compiler cargo runs, the range already runs on it.
    if (!as_running || *i != 0) on = real::on(candidates[*i], c.lock, c.options.cargo_args);
    job.why = on.why;
    if (!on.cargo.empty() || (as_running && *i == 0)) {
      job.on = &candidates[*i];
      job.words = real::words_on(r.words, *job.on);
    }
  }
  job.own_cargo = !on.cargo.empty();
  std::string dir = (c.options.clippy ? "clippy-" : "") + directory_name(r.rustc_version);
  if (job.own_cargo) dir += "-on-" + directory_name(job.on->compiler.version_text);
  std::string manifest = c.options.manifest_path;
  if (on.mirror) {
    std::vector<std::string> metadata{c.cargo, "metadata", "--format-version", "1", "--offline"};
    if (!manifest.empty()) metadata.insert(metadata.end(), {"--manifest-path", manifest});
    manifest = real::mirror_workspace(c.ws.root.string(), c.ws.target_dir.string(), metadata,
                                      (c.base / dir).string(), job.why);
    if (manifest.empty()) {
      manifest = c.options.manifest_path;
      on = real::Run();
      job.on = nullptr;
      job.own_cargo = false;
      job.words = r.words;
      dir = directory_name(r.rustc_version);
    }
  }
  const char* subcommand = c.options.clippy ? "clippy" : "check";
  std::vector<std::string> args;
  if (!cargo::selects_targets(c.options.cargo_args)) args.push_back("--all-targets");
  if (!manifest.empty()) {
    args.push_back("--manifest-path");
    args.push_back(manifest);
  }
  for (const workspace::Member& p : c.ws.members) {
    if (v &&
        std::tie(v->minor, v->patch) < std::tie(p.package.minimum.minor, p.package.minimum.patch))
      continue;
    args.push_back("-p");
    args.push_back(p.name);
  }
  job.target_dir = (c.base / dir).string();
  args.push_back("--target-dir");
  args.push_back(job.target_dir);
  args.insert(args.end(), c.options.cargo_args.begin(), c.options.cargo_args.end());
  args.insert(args.end(), on.extra_args.begin(), on.extra_args.end());
  job.argv = {on.cargo.empty() ? c.cargo : on.cargo, subcommand, "--message-format", "json"};
  job.argv.insert(job.argv.end(), args.begin(), args.end());
  job.shown_command =
      (on.cargo.empty() ? std::string("cargo") : process::shell_word(on.cargo)) + " " + subcommand;
  for (const std::string& a : args) job.shown_command += " " + process::shell_word(a);
  std::vector<std::string> set{"TOLVANE_PRETEND_RUSTC_VERSION=" + r.rustc_version};
  std::vector<std::string> unset{"MAKEFLAGS", "MFLAGS", "CARGO_MAKEFLAGS"};
  if (!on.cargo.empty()) {
    set = on.set;
    unset.insert(unset.end(), on.unset.begin(), on.unset.end());
  }
  if (c.options.clippy) {
    // The package's own settings, judged by the range's oldest compiler; written only when
    // they change, as clippy rechecks the package when the file is newer.
    fs::path conf = c.base / "clippy-conf" / dir;
    std::error_code ec;
    fs::create_directories(conf, ec);
    std::string config =
        with_msrv(clippy_config(c.ws.members.front().dir), ranges::to_string(r.lowest));
    if (file::read_regular(conf / "clippy.toml") != config) {
      std::ofstream file(conf / "clippy.toml", std::ios::binary | std::ios::trunc);
      file << config;
      if (!file) {
        err << "error: cannot write " << (conf / "clippy.toml").string() << "\n";
        return std::nullopt;
      }
    }
    set.push_back("CLIPPY_CONF_DIR=" + conf.string());
    set.push_back("TOLVANE_NO_MSRV_ALLOW=1");
  } else {
    unset.push_back("TOLVANE_NO_MSRV_ALLOW");
  }
  for (const std::string& s : set) {
    size_t eq = s.find('=');
    job.shown_env += s.substr(0, eq + 1) + process::quoted(s.substr(eq + 1)) + " ";
  }
  // The C++ core's objects, compiled once for all ranges but the unit that reads the version.
  set.push_back("TOLVANE_CXX_CACHE=" + (c.base / "cxx-objects").string());
  job.alone_env = process::environment(set, unset);
  if (!c.makeflags.empty()) set.push_back("CARGO_MAKEFLAGS=" + c.makeflags);
  job.env = process::environment(set, unset);
  return job;
}

// Runs every job of `queue`, `side_by_side` at a time, with a line of progress on `err` when it
// is a terminal. A range whose target directory is not there yet gets the units it can share
// from the first range's, which runs alone before the others: so the dependencies that do not
// depend on tolvane are built once (those of the package at `manifest_path`, its root having
// `lock` when it has a Cargo.lock). Cargo also writes a missing Cargo.lock in that first run.
std::vector<process::Finished> run_all(const std::vector<Job>& queue, size_t side_by_side,
                                       const std::string& manifest_path, const fs::path& lock,
                                       std::ostream& err) {
  std::error_code ec;
  std::vector<size_t> missing;
  for (size_t i = 1; i < queue.size(); ++i) {
    // A real compiler's units are its own.
    if (!queue[i].own_cargo && !fs::exists(queue[i].target_dir, ec)) missing.push_back(i);
  }
  bool one_first = !missing.empty() || !fs::exists(lock, ec);
  const bool progress = isatty(STDERR_FILENO) != 0;
  std::vector<process::Finished> results(queue.size());
  size_t finished = 0;
  process::Pool running;
  auto show = [&]() {
    if (!progress) return;
    std::string line = "tolvane check: " + std::to_string(finished) + " of " +
                       std::to_string(queue.size()) + " ranges done";
    if (running.size() != 0) line += "; checking " + queue[running.oldest()].range->words;
    err << "\r\033[K" << line << std::flush;
  };
  size_t next = 0;
  while (finished < queue.size()) {
    size_t limit = one_first && finished == 0 ? 1 : side_by_side;
    while (next < queue.size() && running.size() < limit) {
      const Job& job = queue[next++];
      const bool alone = limit == 1 && next == 1;
      if (!running.start(next - 1, {job.argv, alone ? job.alone_env : job.env})) {
        results[next - 1].spawn_failed = true;
        results[next - 1].status = -1;
        ++finished;
      }
    }
    show();
    if (running.size() == 0) continue;
    auto [id, result] = running.wait();
    results[id] = std::move(result);
    ++finished;
    if (one_first && !missing.empty() && fs::exists(queue[0].target_dir, ec)) {
      const std::set<std::string> units = target_dir::shareable(manifest_path);
      for (size_t i : missing) target_dir::seed(queue[0].target_dir, queue[i].target_dir, units);
    }
    one_first = false;
  }
  if (progress) err << "\r\033[K" << std::flush;
  return results;
}

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<workspace::Workspace> ws =
      workspace::load(options.manifest_path, options.packages, err);
  if (!ws) return 2;
  const std::vector<Expr> found = selectors_of(*ws, options.today);
  std::vector<const Expr*> selectors;
  for (const Expr& e : found) selectors.push_back(&e);
  std::vector<constancy::Minimum> floors;
  for (const workspace::Member& p : ws->members) floors.push_back(p.package.minimum);
  if (floors.empty()) {
    err << "error: no package to check\n";
    return 2;
  }
  // The compiler cargo runs here ($RUSTC, else `rustc`), as which the range holding it is checked.
  const toolchain::Compiler here = toolchain::find();
  const std::vector<ranges::Range> all =
      ranges::compute(selectors, floors, options.today, here.version_text);
  std::set<std::string> own;
  for (const workspace::Member& p : ws->members) own.insert(real::package_of(p.id));
  if (options.clippy && (options.toolchains || !options.rustcs.empty())) {
    err << "error: --toolchains and --rustc check with `cargo check` only, not with --clippy\n";
    return 2;
  }
  Context c{options, *ws, selectors, floors, here, {}, {}, {}, 0, {}, {}};
  if (options.toolchains || !options.rustcs.empty()) {
    c.installed = toolchain::installed(options.rustcs, options.toolchains);
  }
  for (const toolchain::Installed& i : c.installed) {
    if (!i.compiler.error.empty()) err << "warning: " << i.compiler.error << "\n";
  }
  c.cargo = cargo::program();
  // The lock file, written first when there is none, so that each cargo is given one it reads.
  if (!c.installed.empty() && !fs::exists(ws->root / "Cargo.lock")) {
    real::write_lock(c.cargo, options.manifest_path, options.cargo_args);
  }
  c.lock = real::lock_version(file::read_regular(ws->root / "Cargo.lock").value_or(std::string()));
  const size_t jobs = cargo::job_limit(options.cargo_args, std::getenv("CARGO_BUILD_JOBS"),
                                       std::max<size_t>(std::thread::hardware_concurrency(), 1));
  const size_t side_by_side = std::min(jobs, all.size());
  process::Jobserver jobserver;
  if (jobserver.open(jobs - side_by_side)) c.makeflags = jobserver.makeflags();
  c.base = ws->target_dir / "tolvane-check";
  // The compiler cargo runs, before the installed ones, for the range checked as it.
  if (options.toolchains || !options.rustcs.empty()) {
    const char* rustc = std::getenv("RUSTC");
    c.with_running.push_back(toolchain::Installed{
        rustc != nullptr && *rustc != '\0' ? rustc : "rustc", c.cargo, here, std::string()});
    c.with_running.insert(c.with_running.end(), c.installed.begin(), c.installed.end());
  }
  std::vector<Job> queue;
  for (const ranges::Range& r : all) {
    std::optional<Job> job = job_for(r, c, err);
    if (!job) return 2;
    queue.push_back(std::move(*job));
  }
  const std::vector<process::Finished> results =
      run_all(queue, side_by_side, options.manifest_path, ws->root / "Cargo.lock", err);
  const bool checks_plug_in =
      std::any_of(ws->members.begin(), ws->members.end(),
                  [](const workspace::Member& p) { return p.name == "tolvane"; });
  if (!checks_plug_in) {
    for (const Job& job : queue) target_dir::drop_plug_in_caches(job.target_dir);
  }

  int status = 0;
  std::vector<report::RangeRun> runs;
  for (size_t i = 0; i < queue.size(); ++i) {
    bool cargo_failed = false;
    runs.push_back(outcome_of(queue[i], results[i], own, options.clippy, &cargo_failed));
    if (cargo_failed) status = 2;
    if (!runs.back().ok && status == 0) status = 1;
  }
  out << (options.json ? report::check_json(runs) : report::check_text(runs, options.clippy));
  return status;
}

}  // namespace tolvane::check
