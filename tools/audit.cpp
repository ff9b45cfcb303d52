#include "tools/audit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

#include "host/base_ostream.h"
#include "tools/process.h"
#include "tools/uses.h"

namespace tolvane::audit {

namespace fs = std::filesystem;

std::optional<constancy::Minimum> parse_rust_version(std::string_view text) {
  auto number = [](std::string_view& s) -> std::optional<uint16_t> {
    size_t n = 0;
    uint32_t v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
      v = v * 10 + uint32_t(s[n] - '0');
      if (v > 65535) return std::nullopt;
      ++n;
    }
    if (n == 0) return std::nullopt;
    s.remove_prefix(n);
    return uint16_t(v);
  };
  std::string_view s = text;
  auto major = number(s);
  if (!major || *major != 1) return std::nullopt;
  constancy::Minimum m;
  if (s.empty()) return m;
  if (s.front() != '.') return std::nullopt;
  s.remove_prefix(1);
  auto minor = number(s);
  if (!minor) return std::nullopt;
  m.minor = *minor;
  if (s.empty()) return m;
  if (s.front() != '.') return std::nullopt;
  s.remove_prefix(1);
  auto patch = number(s);
  if (!patch || !s.empty()) return std::nullopt;
  m.patch = *patch;
  return m;
}

namespace {

// The source text from the first to the last tree of `stream`, each run of whitespace shown as
// one space, so that a selector reads on one line.
std::string source_text(const lexer::SourceMap& map, const TokenStream& stream) {
  std::vector<TokenTree> trees(stream.trees());
  if (trees.empty()) return {};
  const lexer::Location* first = map.find(trees.front().span());
  const lexer::Location* last = map.find(trees.back().span());
  if (first == nullptr || last == nullptr || first->file != last->file) return {};
  lexer::Location whole = *first;
  whole.end = last->end;
  std::string out;
  bool space = false;
  for (char c : map.text(whole)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

std::string selector_text(const lexer::SourceMap& map, const uses::Use& use) {
  std::string args = source_text(map, uses::selector_args(use));
  if (use.kind != uses::Kind::Selector) return args;
  if (use.args.is_empty()) return use.name;
  return use.name + "(" + args + ")";
}

std::string consequence(const uses::Use& use, bool always, bool inserts_const) {
  switch (use.kind) {
    case uses::Kind::Selector:
      return always ? "the gate can go" : "the item is never compiled";
    case uses::Kind::Attr:
      if (inserts_const)
        return always ? "the function is always `const`" : "the function is never `const`";
      return always ? "the attributes always apply" : "the attributes never apply";
    case uses::Kind::Cfg:
      return always ? "`tolvane::cfg!` is always `true`" : "`tolvane::cfg!` is always `false`";
  }
  return {};
}

}  // namespace

std::vector<Finding> check_file(const lexer::SourceMap& map, const TokenStream& tokens,
                                const std::string& path, const Package& package) {
  std::vector<Finding> out;
  std::string supported = package.rust_version ? "rust-version " + *package.rust_version
                                               : "no rust-version, so from 1.0";
  for (const uses::Use& use : uses::find(tokens)) {
    uses::Reading reading = uses::read(use);
    Finding f;
    f.selector = selector_text(map, use);
    Span begin = use.begin;
    Span end = use.end;
    if (!reading.selector.ok()) {
      const Error& e = reading.selector.error();
      if (e.begin != Span::call_site()) begin = e.begin;
      if (e.end != Span::call_site()) end = e.end;
      f.finding = "malformed";
      f.message = std::string(e.msg);
      f.diagnostic.level = diagnostic::Level::Error;
    } else {
      constancy::Verdict v = constancy::decide(reading.selector.value(), package.minimum);
      if (v == constancy::Verdict::Varies) continue;
      bool always = v == constancy::Verdict::AlwaysTrue;
      f.finding = always ? "always-true" : "always-false";
      f.message = "`" + f.selector + "` is " + (always ? "true" : "false") +
                  " on every compiler the package supports (" + supported + "); " +
                  consequence(use, always, reading.inserts_const);
      f.diagnostic.level = diagnostic::Level::Warning;
      f.diagnostic.notes.push_back("supported are all compilers from 1." +
                                   std::to_string(package.minimum.minor) + "." +
                                   std::to_string(package.minimum.patch) +
                                   " on: stable, beta, nightlies of any date and dev builds");
    }
    const lexer::Location* b = map.find(begin);
    const lexer::Location* e = map.find(end);
    if (b == nullptr || e == nullptr) continue;
    f.file = path;
    f.line = b->line;
    f.column = b->column;
    f.end_line = e->end_line;
    f.end_column = e->end_column;
    if (std::tie(f.end_line, f.end_column) < std::tie(f.line, f.column)) {
      f.end_line = b->end_line;
      f.end_column = b->end_column;
    }
    f.diagnostic.message = f.message;
    f.diagnostic.path = path;
    f.diagnostic.line = f.line;
    f.diagnostic.column = f.column;
    f.diagnostic.end_line = f.end_line;
    f.diagnostic.end_column = f.end_column;
    for (uint32_t l = f.line; l <= f.end_line; ++l) {
      f.diagnostic.source.emplace_back(map.line_text(b->file, l));
    }
    out.push_back(std::move(f));
  }
  std::stable_sort(out.begin(), out.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.line, x.column) < std::tie(y.line, y.column);
  });
  return out;
}

std::string to_json(const std::vector<Finding>& findings) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const Finding& f : findings) {
    nlohmann::ordered_json o;
    o["file"] = f.file;
    o["line"] = f.line;
    o["column"] = f.column;
    o["end_line"] = f.end_line;
    o["end_column"] = f.end_column;
    o["selector"] = f.selector;
    o["finding"] = f.finding;
    o["message"] = f.message;
    array.push_back(std::move(o));
  }
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

lexer::Edition edition_of(const std::string& text) {
  if (text == "2015") return lexer::Edition::E2015;
  if (text == "2018") return lexer::Edition::E2018;
  if (text == "2021") return lexer::Edition::E2021;
  return lexer::Edition::E2024;
}

std::string string_field(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The `.rs` files under `root`, leaving out the build directory, hidden directories and
// directories of other packages (those with a Cargo.toml of their own).
void collect(const fs::path& root, const fs::path& target_dir, std::set<fs::path>& files) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  auto it =
      fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (it->is_directory(ec)) {
      std::string name = p.filename().string();
      if ((!name.empty() && name[0] == '.') || p == target_dir ||
          fs::exists(p / "Cargo.toml", ec)) {
        it.disable_recursion_pending();
      }
    } else if (p.extension() == ".rs" && it->is_regular_file(ec)) {
      files.insert(p);
    }
  }
}

std::string shown_path(const fs::path& file, const fs::path& workspace) {
  std::string f = file.string();
  std::string w = workspace.string();
  if (!w.empty() && w.back() != '/') w += '/';
  if (!w.empty() && f.compare(0, w.size(), w) == 0) return f.substr(w.size());
  return f;
}

}  // namespace

int run(const Options& options, std::ostream& out, std::ostream& err) {
  const char* env = std::getenv("CARGO");
  std::vector<std::string> argv{env != nullptr && *env != '\0' ? env : "cargo",
                                "metadata",
                                "--no-deps",
                                "--format-version",
                                "1",
                                "--offline"};
  if (!options.manifest_path.empty()) {
    argv.push_back("--manifest-path");
    argv.push_back(options.manifest_path);
  }
  std::optional<process::Output> metadata = process::run(argv);
  if (!metadata) {
    err << "error: cannot run `" << argv[0] << "`\n";
    return 2;
  }
  if (metadata->status != 0) {
    err << "error: `cargo metadata` failed\n";
    return 2;
  }
  nlohmann::json meta = nlohmann::json::parse(metadata->out, nullptr, false);
  if (meta.is_discarded() || !meta.is_object() || !meta["packages"].is_array()) {
    err << "error: cannot read the output of `cargo metadata`\n";
    return 2;
  }
  fs::path workspace = string_field(meta, "workspace_root");
  fs::path target_dir = string_field(meta, "target_directory");

  std::vector<Finding> findings;
  std::set<fs::path> seen;
  size_t checked = 0;
  for (const nlohmann::json& pkg : meta["packages"]) {
    Package package;
    auto rv = pkg.find("rust_version");
    if (rv != pkg.end() && rv->is_string()) {
      package.rust_version = rv->get<std::string>();
      if (auto m = parse_rust_version(*package.rust_version)) {
        package.minimum = *m;
      } else {
        err << "warning: package `" << string_field(pkg, "name") << "`: cannot read rust-version `"
            << *package.rust_version << "`; auditing from 1.0\n";
        package.rust_version.reset();
      }
    }
    lexer::Edition edition = edition_of(string_field(pkg, "edition"));
    std::set<fs::path> files;
    auto targets = pkg.find("targets");
    if (targets != pkg.end() && targets->is_array()) {
      for (const nlohmann::json& t : *targets) {
        std::string src = string_field(t, "src_path");
        if (!src.empty()) collect(fs::path(src).parent_path(), target_dir, files);
      }
    }
    for (const fs::path& file : files) {
      if (!seen.insert(file).second) continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      std::string path = shown_path(file, workspace);
      lexer::SourceMap map;
      uint32_t id = map.add_file(path, text.str());
      Result<TokenStream> tokens = lexer::lex(map, id, edition);
      if (!tokens.ok()) {
        const lexer::Location* at = map.find(tokens.error().begin);
        err << "warning: " << path << ":" << at->line << ":" << at->column << ": "
            << tokens.error().msg << "; file skipped\n";
        continue;
      }
      ++checked;
      std::vector<Finding> found = check_file(map, tokens.value(), path, package);
      findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
    }
  }
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.file, x.line, x.column) < std::tie(y.file, y.line, y.column);
  });

  if (options.format == Format::Json) {
    out << to_json(findings);
  } else {
    size_t errors = 0;
    for (const Finding& f : findings) {
      out << diagnostic::render(f.diagnostic);
      errors += f.diagnostic.level == diagnostic::Level::Error;
    }
    size_t warnings = findings.size() - errors;
    out << "tolvane audit: " << checked << (checked == 1 ? " file" : " files") << ", " << warnings
        << (warnings == 1 ? " warning" : " warnings") << ", " << errors
        << (errors == 1 ? " error" : " errors") << "\n";
  }
  return findings.empty() ? 0 : 1;
}

}  // namespace tolvane::audit
