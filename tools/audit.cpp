#include "tools/audit.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <tuple>

#include "host/base_ostream.h"
#include "src/iter.h"
#include "src/time.h"
#include "tools/file.h"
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

constancy::Minimum tolvane_minimum() {
  static const constancy::Minimum kOwn = *parse_rust_version(TOLVANE_RUST_VERSION);
  return kOwn;
}

Package package_of(std::optional<std::string> rust_version) {
  Package p;
  p.minimum = tolvane_minimum();
  if (!rust_version) return p;
  std::optional<constancy::Minimum> m = parse_rust_version(*rust_version);
  if (!m) return p;
  p.rust_version = std::move(rust_version);
  if (std::tie(m->minor, m->patch) > std::tie(p.minimum.minor, p.minimum.patch)) p.minimum = *m;
  return p;
}

std::string supported_range(const Package& package) {
  std::string own = "tolvane needs " TOLVANE_RUST_VERSION;
  if (!package.rust_version) return "no rust-version; " + own;
  std::string text = "rust-version " + *package.rust_version;
  std::optional<constancy::Minimum> m = parse_rust_version(*package.rust_version);
  constancy::Minimum t = tolvane_minimum();
  if (m && std::tie(m->minor, m->patch) < std::tie(t.minor, t.patch)) text += "; " + own;
  return text;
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

// The nightlies that can build the package: those of its minimum version on, which the release
// train dates.
std::string nightlies(const Package& package) {
  if (package.minimum.minor == 0) return "nightlies of any date";
  std::ostringstream out;
  out << "nightlies from "
      << date::to_string(time::date_of_day(constancy::first_nightly_day(package.minimum.minor)))
      << " on";
  return out.str();
}

// A date in a selector that no calendar has, such as 2025-02-30: the plug-in accepts it and
// orders it between the real days around it.
struct NoSuchDate {
  Date date;
  TokenStream tokens;
  Span begin;
  Span end;
};

// Every `year-month-day` at any depth of `args` that reads as a date but is no calendar day.
std::vector<NoSuchDate> no_such_dates(const TokenStream& args) {
  std::vector<NoSuchDate> out;
  std::vector<TokenStream> work{args};
  while (!work.empty()) {
    std::vector<TokenTree> t(work.back().trees());
    work.pop_back();
    for (size_t i = 0; i < t.size(); ++i) {
      if (const Group* g = t[i].group()) work.push_back(g->stream());
      if (i + 4 >= t.size() || !t[i].literal() || !t[i + 1].is_punct('-') || !t[i + 2].literal() ||
          !t[i + 3].is_punct('-') || !t[i + 4].literal()) {
        continue;
      }
      TokenStream tokens;
      for (size_t k = i; k < i + 5; ++k) tokens.push(t[k]);
      IterImpl iter(tokens);
      Optional<Date> d = date::try_parse(iter);
      if (!d || date::is_real(*d)) continue;
      out.push_back(NoSuchDate{*d, std::move(tokens), t[i].span(), t[i + 4].span()});
      i += 4;
    }
  }
  return out;
}

}  // namespace

std::vector<Finding> check_file(lexer::SourceMap& map, uint32_t file,
                                const std::vector<lexer::Token>& tokens, const std::string& path,
                                const Package& package, Date today, const uses::Names& names,
                                std::vector<Constant>* constants,
                                std::vector<std::pair<size_t, size_t>>* selectors) {
  std::vector<Finding> out;
  std::string supported = supported_range(package);
  // Places the finding at `begin` ..= `end`, with the source lines it covers.
  auto place = [&](Finding f, Span begin, Span end) {
    const lexer::Location* b = map.find(begin);
    const lexer::Location* e = map.find(end);
    if (b == nullptr || e == nullptr) return;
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
    const std::string_view line = map.line_text(b->file, f.line);
    diagnostic::add_source(
        f.diagnostic, [&](uint32_t l) { return map.line_text(b->file, l); },
        b->begin - size_t(line.data() - map.file(b->file).text.data()));
    out.push_back(std::move(f));
  };
  for (const uses::Use& use : uses::find(map, file, tokens, names)) {
    if (selectors != nullptr) {
      std::vector<TokenTree> words(uses::selector_args(use).trees());
      const lexer::Location* b = words.empty() ? nullptr : map.find(words.front().span());
      const lexer::Location* e = words.empty() ? nullptr : map.find(words.back().span());
      if (b != nullptr && e != nullptr) selectors->emplace_back(b->begin, e->end);
    }
    uses::Reading reading = uses::read(use, today);
    Finding f;
    f.selector = selector_text(map, use);
    Span begin = use.begin;
    Span end = use.end;
    if (!reading.selector.ok()) {
      // Another crate's attribute of that name is no fault of the plug-in's.
      if (use.unsure) continue;
      const Error& e = reading.selector.error();
      if (e.begin != Span::call_site()) begin = e.begin;
      if (e.end != Span::call_site()) end = e.end;
      f.finding = "malformed";
      f.message = std::string(e.msg);
      f.diagnostic.level = diagnostic::Level::Error;
      place(std::move(f), begin, end);
      continue;
    }
    for (const NoSuchDate& d : no_such_dates(uses::selector_args(use))) {
      Finding w;
      w.selector = f.selector;
      w.finding = "no-such-date";
      w.message = "`" + source_text(map, d.tokens) +
                  "` is no calendar date; `since` and `before` " + "take it as " +
                  std::string(date::to_string(date::next_day(d.date))) +
                  ", the first day after it, and no nightly carries it";
      w.diagnostic.level = diagnostic::Level::Warning;
      place(std::move(w), d.begin, d.end);
    }
    constancy::Verdict v = constancy::decide(reading.selector.value(), package.minimum);
    if (v == constancy::Verdict::Varies) continue;
    bool always = v == constancy::Verdict::AlwaysTrue;
    if (constants != nullptr && !use.unsure) {
      constants->push_back(Constant{use, always, reading.inserts_const});
    }
    f.finding = always ? "always-true" : "always-false";
    f.message = "`" + f.selector + "` is " + (always ? "true" : "false") +
                " on every compiler the package supports (" + supported + "); " +
                consequence(use, always, reading.inserts_const);
    if (use.unsure) {
      f.message +=
          ", if the name is tolvane's here: a glob import of another crate may bring it too, so "
          "--fix leaves it";
    }
    f.diagnostic.level = diagnostic::Level::Warning;
    f.diagnostic.notes.push_back("supported are all compilers from 1." +
                                 std::to_string(package.minimum.minor) + "." +
                                 std::to_string(package.minimum.patch) +
                                 " on: stable, beta, dev builds and " + nightlies(package));
    place(std::move(f), begin, end);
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
    o["level"] = f.diagnostic.level == diagnostic::Level::Error ? "error" : "warning";
    o["message"] = f.message;
    array.push_back(std::move(o));
  }
  return array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

struct Rule {
  const char* id;
  const char* name;
  const char* text;
};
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
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      const char* hex = "0123456789ABCDEF";
      out += '%';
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
    size_t index = 0;
    while (index + 1 < std::size(kRules) && f.finding != kRules[index].id) ++index;
    json physical = {{"artifactLocation", {{"uri", uri_path(f.file)}, {"uriBaseId", "%SRCROOT%"}}}};
    // A file that could not be read has no place within it to point at.
    if (f.line != 0) {
      physical["region"] = {{"startLine", f.line},
                            {"startColumn", f.column},
                            {"endLine", f.end_line},
                            {"endColumn", f.end_column}};
    }
    results.push_back(
        {{"ruleId", f.finding},
         {"ruleIndex", index},
         {"level", f.diagnostic.level == diagnostic::Level::Error ? "error" : "warning"},
         {"message", {{"text", f.message}}},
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
// directories of other packages (those with a Cargo.toml of their own). A directory that cannot
// be listed goes to `unlisted`: passing over it would pass its files unread.
void collect(const fs::path& root, const fs::path& target_dir, std::set<fs::path>& files,
             std::vector<std::pair<fs::path, std::string>>& unlisted) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  std::vector<fs::path> work{root};
  while (!work.empty()) {
    fs::path dir = std::move(work.back());
    work.pop_back();
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code type_ec;
      if (it->is_directory(type_ec)) {
        std::string name = p.filename().string();
        if (it->is_symlink(type_ec) || (!name.empty() && name[0] == '.') || p == target_dir ||
            fs::exists(p / "Cargo.toml", type_ec)) {
          continue;
        }
        work.push_back(p);
      } else if (p.extension() == ".rs") {
        // Whatever it is: a link that leads nowhere, a FIFO or a device fails loudly when read.
        files.insert(p);
      }
    }
    if (ec) unlisted.emplace_back(dir, ec.message());
  }
}

std::string shown_path(const fs::path& file, const fs::path& workspace) {
  std::string f = file.string();
  std::string w = workspace.string();
  if (!w.empty() && w.back() != '/') w += '/';
  if (!w.empty() && f.compare(0, w.size(), w) == 0) return f.substr(w.size());
  return f;
}

// A file that cannot be audited; with a place, `source` is the window of its line that shows it.
Finding unreadable(const std::string& path, const std::string& why, uint32_t line = 0,
                   uint32_t column = 0, diagnostic::Line source = {}) {
  Finding f;
  f.file = path;
  f.line = line;
  f.column = column;
  f.end_line = line;
  f.end_column = column == 0 ? 0 : column + 1;
  f.finding = "unreadable";
  f.message = "cannot audit " + path + ": " + why;
  f.diagnostic.level = diagnostic::Level::Error;
  f.diagnostic.message = f.message;
  if (line != 0) {
    f.diagnostic.path = path;
    f.diagnostic.line = line;
    f.diagnostic.column = column;
    f.diagnostic.end_line = line;
    f.diagnostic.end_column = column + 1;
    f.diagnostic.source.push_back(std::move(source));
  }
  return f;
}

// The manifest cargo would pick: the one given, else the nearest Cargo.toml from the current
// directory up.
fs::path manifest_of(const std::string& manifest_path) {
  std::error_code ec;
  if (!manifest_path.empty()) return fs::weakly_canonical(manifest_path, ec);
  for (fs::path dir = fs::current_path(ec); !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(dir / "Cargo.toml", ec)) return fs::weakly_canonical(dir / "Cargo.toml", ec);
    if (dir == dir.parent_path()) break;
  }
  return {};
}

// The whole regular file, or nothing.
std::optional<std::string> read_file(const fs::path& file) {
  std::string why;
  return file::read_regular(file, &why);
}

// Whether `text` has one of `words` (sorted) as a word of its own (letters, digits and `_`), as a
// file must that names the crate or a re-export of it. Linear in the text.
bool has_word(std::string_view text, const std::vector<std::string>& words) {
  auto part = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (size_t i = 0; i < text.size();) {
    if (!part(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && part(text[end])) ++end;
    std::string_view w = text.substr(i, end - i);
    auto it = std::lower_bound(words.begin(), words.end(), w,
                               [](const std::string& a, std::string_view b) { return a < b; });
    if (it != words.end() && *it == w) return true;
    i = end;
  }
  return false;
}

// The module path of `file` from the crate root that `roots` (the targets' root files, the
// library's first) has it under: src/lib.rs is the root, src/a.rs and src/a/mod.rs are `a`,
// src/a/b.rs is `a::b`. Nothing for a file below none of them, such as a `#[path]` module.
std::optional<std::vector<std::string>> module_path_of(const fs::path& file,
                                                       const std::vector<fs::path>& roots) {
  for (const fs::path& root : roots) {
    if (file == root) return std::vector<std::string>();
  }
  for (const fs::path& root : roots) {
    fs::path rel = file.lexically_relative(root.parent_path());
    if (rel.empty() || *rel.begin() == "..") continue;
    std::vector<std::string> path;
    for (const fs::path& part : rel) path.push_back(part.string());
    std::string& last = path.back();
    if (last.size() > 3 && last.compare(last.size() - 3, 3, ".rs") == 0)
      last.resize(last.size() - 3);
    if (last == "mod") path.pop_back();
    // Other roots in the directory (src/main.rs beside src/lib.rs) are crates of their own.
    if (path.size() == 1 && (path[0] == "lib" || path[0] == "main")) continue;
    return path;
  }
  return std::nullopt;
}

// Adds to `files` the module files that `#[path = "…"] mod x;` declarations of its files bring
// in (rustc reads them wherever they are), and the plain `mod y;` files of those, which count as
// `mod.rs` files; to any depth. Files that cannot be read, lexed or held in memory add nothing
// here, and are reported when audited.
void add_path_modules(std::set<fs::path>& files, lexer::Edition edition) {
  std::vector<std::pair<fs::path, bool>> work;
  for (const fs::path& f : files) work.emplace_back(f, false);
  while (!work.empty()) {
    auto [file, by_attribute] = work.back();
    work.pop_back();
    std::vector<uses::ModFile> mods;
    try {
      std::optional<std::string> text = read_file(file);
      if (!text || text->find(by_attribute ? "mod" : "path") == std::string::npos) continue;
      lexer::SourceMap map;
      uint32_t id = map.add_file(file.string(), *text);
      Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, edition);
      if (!tokens.ok()) continue;
      mods = uses::module_files(map, id, tokens.value());
    } catch (const std::bad_alloc&) {
      continue;
    }
    for (const uses::ModFile& m : mods) {
      if (!m.by_attribute && !by_attribute) continue;
      std::vector<fs::path> candidates;
      if (m.by_attribute) {
        candidates.push_back(file.parent_path() / m.path);
      } else {
        candidates.push_back(file.parent_path() / (m.path + ".rs"));
        candidates.push_back(file.parent_path() / m.path / "mod.rs");
      }
      for (const fs::path& c : candidates) {
        // What is there is audited, and reported when it is no file that can be read.
        std::error_code ec;
        fs::file_status st = fs::status(c, ec);
        if (!fs::exists(st) || (!m.by_attribute && fs::is_directory(st))) continue;
        fs::path normal = fs::weakly_canonical(c, ec);
        if (ec) normal = c.lexically_normal();
        if (files.insert(normal).second) work.emplace_back(normal, true);
      }
    }
  }
}

// Whether git has uncommitted changes to `file`, or does not track it at all. Nothing when
// `file` is in no git work tree.
std::optional<bool> dirty(const fs::path& file) {
  std::vector<std::string> argv{
      "git",       "-C", file.parent_path().string(), "status", "--porcelain",
      "--ignored", "--", file.filename().string()};
  std::optional<process::Output> status = process::run(argv, true);
  if (!status || status->status != 0) return std::nullopt;
  return !status->out.empty();
}

}  // namespace

std::optional<Workspace> load(const std::string& manifest_path,
                              const std::vector<std::string>& packages, std::ostream& err) {
  const char* env = std::getenv("CARGO");
  std::vector<std::string> argv{env != nullptr && *env != '\0' ? env : "cargo",
                                "metadata",
                                "--no-deps",
                                "--format-version",
                                "1",
                                "--offline"};
  if (!manifest_path.empty()) {
    argv.push_back("--manifest-path");
    argv.push_back(manifest_path);
  }
  std::optional<process::Output> metadata = process::run(argv);
  if (!metadata) {
    err << "error: cannot run `" << argv[0] << "`\n";
    return std::nullopt;
  }
  if (metadata->status != 0) {
    err << "error: `cargo metadata` failed\n";
    return std::nullopt;
  }
  nlohmann::json meta = nlohmann::json::parse(metadata->out, nullptr, false);
  if (meta.is_discarded() || !meta.is_object() || !meta["packages"].is_array()) {
    err << "error: cannot read the output of `cargo metadata`\n";
    return std::nullopt;
  }
  Workspace ws;
  ws.root = string_field(meta, "workspace_root");
  ws.target_dir = string_field(meta, "target_directory");
  const fs::path& workspace = ws.root;
  const fs::path& target_dir = ws.target_dir;

  // Which packages: those named by -p, else the one whose manifest was picked, else (at the
  // workspace's root) every member.
  std::vector<const nlohmann::json*> chosen;
  std::error_code ec;
  if (!packages.empty()) {
    for (const std::string& name : packages) {
      const nlohmann::json* found = nullptr;
      for (const nlohmann::json& pkg : meta["packages"]) {
        if (string_field(pkg, "name") == name) found = &pkg;
      }
      if (found == nullptr) {
        err << "error: package `" << name << "` is not a member of the workspace\n";
        return std::nullopt;
      }
      chosen.push_back(found);
    }
  } else {
    fs::path manifest = manifest_of(manifest_path);
    for (const nlohmann::json& pkg : meta["packages"]) {
      fs::path m = string_field(pkg, "manifest_path");
      if (!manifest.empty() && fs::weakly_canonical(m, ec) == manifest &&
          fs::weakly_canonical(m.parent_path(), ec) != fs::weakly_canonical(workspace, ec)) {
        chosen = {&pkg};
        break;
      }
      chosen.push_back(&pkg);
    }
  }

  for (const nlohmann::json* p : chosen) {
    const nlohmann::json& pkg = *p;
    Member m;
    m.name = string_field(pkg, "name");
    m.id = string_field(pkg, "id");
    std::optional<std::string> rust_version;
    auto rv = pkg.find("rust_version");
    if (rv != pkg.end() && rv->is_string()) rust_version = rv->get<std::string>();
    m.package = package_of(rust_version);
    if (rust_version && !m.package.rust_version) {
      err << "warning: package `" << m.name << "`: cannot read rust-version `" << *rust_version
          << "`; auditing from " TOLVANE_RUST_VERSION ", tolvane's own\n";
    }
    // The names the package's code reaches the plug-in by: its own, and a dependency's rename.
    auto deps = pkg.find("dependencies");
    if (deps != pkg.end() && deps->is_array()) {
      for (const nlohmann::json& d : *deps) {
        std::string rename = string_field(d, "rename");
        if (string_field(d, "name") != "tolvane" || rename.empty()) continue;
        std::replace(rename.begin(), rename.end(), '-', '_');
        m.crate_names.crates.push_back(rename);
      }
    }
    m.dir = fs::path(string_field(pkg, "manifest_path")).parent_path();
    m.edition = edition_of(string_field(pkg, "edition"));
    std::set<fs::path> files;
    std::vector<std::pair<fs::path, std::string>> unlisted;
    auto targets = pkg.find("targets");
    if (targets != pkg.end() && targets->is_array()) {
      for (const nlohmann::json& t : *targets) {
        std::string src = string_field(t, "src_path");
        if (src.empty()) continue;
        collect(fs::path(src).parent_path(), target_dir, files, unlisted);
        bool lib = false;
        auto kinds = t.find("kind");
        if (kinds != t.end() && kinds->is_array()) {
          for (const nlohmann::json& k : *kinds) {
            lib = lib || (k.is_string() && k.get<std::string>().find("lib") != std::string::npos);
          }
        }
        m.roots.insert(lib ? m.roots.begin() : m.roots.end(), fs::path(src));
      }
    }
    for (const auto& [dir, why] : unlisted) {
      ws.unlisted.push_back(unreadable(shown_path(dir, workspace) + "/", why));
    }
    add_path_modules(files, m.edition);
    for (const fs::path& file : files) ws.owners[file].push_back(ws.members.size());
    // What the package's modules re-export of the plug-in, which paths anywhere in it can reach,
    // and the names `extern crate tolvane as tv;` in a root file gives the whole crate: first
    // from the files that name the crate, then, until nothing new comes, from those that name a
    // re-export (`pub use crate::__tv as tv;`).
    for (int round = 0; round < 4; ++round) {
      uses::Exports exports;
      std::vector<std::string> crates;
      std::vector<std::string> words = m.crate_names.crates;
      if (m.crate_names.exports) {
        for (std::string& n : m.crate_names.exports->names()) words.push_back(std::move(n));
      }
      std::sort(words.begin(), words.end());
      for (const fs::path& file : files) {
        // A file that cannot be read, lexed or held in memory here is reported when audited.
        try {
          std::optional<std::string> text = read_file(file);
          if (!text || !has_word(*text, words)) continue;
          lexer::SourceMap map;
          uint32_t id = map.add_file(file.string(), *text);
          Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, m.edition);
          if (!tokens.ok()) continue;
          uses::Names names = m.crate_names;
          names.module_path = module_path_of(file, m.roots);
          uses::add_imports(map, id, tokens.value(), names);
          uses::add_exports(names, exports);
          if (std::find(m.roots.begin(), m.roots.end(), file) == m.roots.end()) continue;
          for (const uses::Binding& b : names.scopes.front().bindings) {
            if (b.extern_crate && b.to == uses::Binding::To::Crate) crates.push_back(b.name);
          }
        } catch (const std::bad_alloc&) {
          continue;
        }
      }
      bool grew = false;
      for (const std::string& c : crates) {
        if (std::find(m.crate_names.crates.begin(), m.crate_names.crates.end(), c) ==
            m.crate_names.crates.end()) {
          m.crate_names.crates.push_back(c);
          grew = true;
        }
      }
      auto all = std::make_shared<uses::Exports>();
      if (m.crate_names.exports) all->add_all(*m.crate_names.exports);
      if (all->add_all(exports)) grew = true;
      m.crate_names.exports = std::move(all);
      if (!grew) break;
    }
    ws.members.push_back(std::move(m));
  }

  return ws;
}

uses::Names names_in(const Member& member, const fs::path& file, lexer::SourceMap& map, uint32_t id,
                     const std::vector<lexer::Token>& tokens) {
  uses::Names names = member.crate_names;
  names.module_path = module_path_of(file, member.roots);
  uses::add_imports(map, id, tokens, names);
  return names;
}

int run(const Options& options, std::ostream& out, std::ostream& err) {
  std::optional<Workspace> loaded = load(options.manifest_path, options.packages, err);
  if (!loaded) return 2;
  const fs::path& workspace = loaded->root;
  const std::vector<Member>& members = loaded->members;
  const std::map<fs::path, std::vector<size_t>>& owners = loaded->owners;
  std::vector<Finding> findings = loaded->unlisted;
  size_t checked = 0;
  size_t fixed_files = 0;
  size_t fixed_gates = 0;
  bool fix_failed = false;
  std::string diff;
  // The rewritten files, written only once every one of them may be.
  struct Write {
    fs::path file;
    fs::path package_dir;
    std::string path;
    std::string before;
    std::string text;
    std::vector<Finding> left;
    size_t gates;
  };
  std::vector<Write> writes;

  // The findings in one lexed file, and the constant uses --fix may remove. A file that several
  // packages compile is judged by each: a use is constant only when it is so, the same way, for
  // all of them.
  auto judge = [&](lexer::SourceMap& map, uint32_t id, const std::vector<lexer::Token>& tokens,
                   const fs::path& file, const std::string& path,
                   const std::vector<size_t>& owned_by) {
    std::vector<Finding> found;
    std::vector<Constant> constants;
    std::vector<std::pair<size_t, size_t>> selectors;
    for (size_t k = 0; k < owned_by.size(); ++k) {
      const Member& m = members[owned_by[k]];
      uses::Names names = names_in(m, file, map, id, tokens);
      std::vector<Constant> these;
      std::vector<std::pair<size_t, size_t>> words;
      std::vector<Finding> theirs =
          check_file(map, id, tokens, path, m.package, options.today, names, &these, &words);
      if (k == 0) {
        found = std::move(theirs);
        constants = std::move(these);
        selectors = std::move(words);
        continue;
      }
      // A selector's words are none only where every package reads them as one.
      std::sort(words.begin(), words.end());
      selectors.erase(std::remove_if(selectors.begin(), selectors.end(),
                                     [&](const std::pair<size_t, size_t>& w) {
                                       return !std::binary_search(words.begin(), words.end(), w);
                                     }),
                      selectors.end());
      constants.erase(std::remove_if(constants.begin(), constants.end(),
                                     [&](const Constant& c) {
                                       for (const Constant& t : these) {
                                         if (t.use.first == c.use.first && t.always == c.always)
                                           return false;
                                       }
                                       return true;
                                     }),
                      constants.end());
      for (Finding& f : theirs) {
        bool known = false;
        for (const Finding& g : found) {
          known = known || (g.line == f.line && g.column == f.column && g.finding == f.finding);
        }
        if (!known && f.finding != "always-true" && f.finding != "always-false") {
          found.push_back(std::move(f));
        }
      }
    }
    if (owned_by.size() > 1) {
      // What is constant for one package but not for another is no finding.
      found.erase(
          std::remove_if(found.begin(), found.end(),
                         [&](const Finding& f) {
                           if (f.finding != "always-true" && f.finding != "always-false")
                             return false;
                           for (const Constant& c : constants) {
                             const lexer::Location* at = map.find(c.use.begin);
                             if (at != nullptr && at->line == f.line && at->column == f.column)
                               return false;
                           }
                           return true;
                         }),
          found.end());
      std::stable_sort(found.begin(), found.end(), [](const Finding& x, const Finding& y) {
        return std::tie(x.line, x.column) < std::tie(y.line, y.column);
      });
      for (Finding& f : found) {
        if (f.finding == "always-true" || f.finding == "always-false") {
          f.diagnostic.notes.push_back(std::to_string(owned_by.size()) +
                                       " packages compile this file; it is constant for each");
        }
      }
    }
    return std::make_tuple(std::move(found), std::move(constants), std::move(selectors));
  };

  for (const auto& [file, owned_by] : owners) {
    std::string path = shown_path(file, workspace);
    try {
      std::string why;
      std::optional<std::string> read = file::read_regular(file, &why);
      if (!read) {
        findings.push_back(unreadable(path, why));
        continue;
      }
      const std::string& text = *read;
      const Member& first = members[owned_by.front()];
      lexer::SourceMap map;
      uint32_t id = map.add_file(path, text);
      Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, first.edition);
      if (!tokens.ok()) {
        const lexer::Location* at = map.find(tokens.error().begin);
        if (at == nullptr) {
          findings.push_back(unreadable(path, std::string(tokens.error().msg)));
        } else {
          const std::string_view line = map.line_text(id, at->line);
          findings.push_back(unreadable(
              path, std::string(tokens.error().msg), at->line, at->column,
              diagnostic::window(at->line, line,
                                 at->begin - size_t(line.data() - map.file(id).text.data()),
                                 at->column)));
        }
        continue;
      }
      ++checked;
      auto [found, constants, selectors] = judge(map, id, tokens.value(), file, path, owned_by);
      findings.insert(findings.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
      if (!options.fix || constants.empty()) continue;
      // A path from the plug-in's crate names no import where it is the crate for every package.
      std::vector<std::string> crates = members[owned_by.front()].crate_names.crates;
      for (size_t k : owned_by) {
        const std::vector<std::string>& theirs = members[k].crate_names.crates;
        crates.erase(std::remove_if(crates.begin(), crates.end(),
                                    [&](const std::string& c) {
                                      return std::find(theirs.begin(), theirs.end(), c) ==
                                             theirs.end();
                                    }),
                     crates.end());
      }
      // An import goes with its last use only if no other file of a package that compiles this
      // one has the name.
      const fs::path& here = file;
      const std::vector<size_t>& compiled_by = owned_by;
      auto named_elsewhere = [&](std::string_view name) {
        for (const auto& [other, other_owners] : owners) {
          if (other == here) continue;
          bool shared = false;
          for (size_t k : other_owners) {
            shared =
                shared || std::find(compiled_by.begin(), compiled_by.end(), k) != compiled_by.end();
          }
          if (shared && fix::has_name(other, members[other_owners.front()].edition, name, crates))
            return true;
        }
        return false;
      };
      fix::Context context;
      context.crates = crates;
      context.selectors = std::move(selectors);
      context.named_elsewhere = named_elsewhere;
      fix::Plan plan = fix::plan(map, id, tokens.value(), text, constants, context);
      for (const std::string& s : plan.skipped) err << "note: " << path << ":" << s << "\n";
      if (!plan.error.empty()) {
        err << "error: " << path << ": " << plan.error << "\n";
        fix_failed = true;
        continue;
      }
      if (plan.edits.empty()) continue;
      if (options.dry_run) {
        diff += fix::unified_diff(path, text, plan.edits);
        continue;
      }
      std::string after = fix::apply(text, plan.edits);
      // A file written only inside a package that compiles it, or else inside the workspace.
      fs::path package_dir = workspace;
      for (size_t k : owned_by) {
        if (fix::check_within(members[k].dir, file).empty()) package_dir = members[k].dir;
      }
      // Once written, what is left to report is what the new text holds.
      std::vector<Finding> left = found;
      lexer::SourceMap after_map;
      uint32_t after_id = after_map.add_file(path, after);
      Result<std::vector<lexer::Token>> after_tokens =
          lexer::lex_tokens(after_map, after_id, members[owned_by.front()].edition);
      if (after_tokens.ok()) {
        left = std::get<0>(judge(after_map, after_id, after_tokens.value(), file, path, owned_by));
      }
      writes.push_back(
          Write{file, package_dir, path, text, std::move(after), std::move(left), plan.gates});
    } catch (const std::bad_alloc&) {
      findings.push_back(unreadable(path, "out of memory"));
    }
  }
  if (!options.allow_dirty) {
    for (const Write& w : writes) {
      std::optional<bool> d = dirty(w.file);
      if (!d || *d) {
        err << "error: " << w.path
            << (d ? " has uncommitted changes" : " is not in a git work tree")
            << " (commit first, or pass --allow-dirty)\n";
        fix_failed = true;
      }
    }
  }
  // Nothing is written unless everything may be.
  if (fix_failed && !writes.empty()) {
    err << "error: nothing fixed\n";
    writes.clear();
  }
  std::vector<fix::Change> changes;
  for (const Write& w : writes)
    changes.push_back({w.package_dir, w.file, w.path, w.before, w.text});
  std::vector<std::string> write_errors = fix::write_all(changes, &fixed_files);
  for (const std::string& why : write_errors) err << "error: " << why << "\n";
  if (!write_errors.empty()) {
    fix_failed = true;
    err << "error: " << (fixed_files == 0 ? "nothing fixed" : "the other files are not written")
        << "\n";
  }
  for (size_t i = 0; i < fixed_files; ++i) {
    const Write& w = writes[i];
    fixed_gates += w.gates;
    // What was fixed is no longer there to report; what was not, still is.
    findings.erase(std::remove_if(findings.begin(), findings.end(),
                                  [&](const Finding& f) { return f.file == w.path; }),
                   findings.end());
    findings.insert(findings.end(), w.left.begin(), w.left.end());
  }
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& x, const Finding& y) {
    return std::tie(x.file, x.line, x.column) < std::tie(y.file, y.line, y.column);
  });

  // Under `-D warnings` a warning is an error, and is shown and counted as one, as rustc does.
  if (options.deny_warnings) {
    for (Finding& f : findings) f.diagnostic.level = diagnostic::Level::Error;
  }
  size_t errors = 0;
  for (const Finding& f : findings) errors += f.diagnostic.level == diagnostic::Level::Error;
  size_t warnings = findings.size() - errors;
  // Machine-readable output goes to stdout; messages meant for people go to stderr, as rustc's
  // and clippy's do.
  if (options.fix && options.dry_run) {
    out << diff;
  } else if (options.format == Format::Json) {
    out << to_json(findings);
  } else if (options.format == Format::Sarif) {
    out << to_sarif(findings, workspace.string());
  }
  if (options.format == Format::Human) {
    for (const Finding& f : findings) {
      if (f.line == 0) {
        err << "error: " << f.message << "\n\n";
      } else {
        err << diagnostic::render(f.diagnostic);
      }
    }
    err << "tolvane audit: " << checked << (checked == 1 ? " file" : " files") << ", " << warnings
        << (warnings == 1 ? " warning" : " warnings") << ", " << errors
        << (errors == 1 ? " error" : " errors") << "\n";
  }
  if (options.fix && !options.dry_run) {
    err << "tolvane audit --fix: " << fixed_gates << (fixed_gates == 1 ? " gate" : " gates")
        << " removed in " << fixed_files << (fixed_files == 1 ? " file" : " files") << "\n";
  }
  if (errors > 0 || fix_failed) return 1;
  return 0;
}

}  // namespace tolvane::audit
