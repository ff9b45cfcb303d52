#include "tools/workspace.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>

#include "src/version_text.h"
#include "tools/cargo.h"
#include "tools/file.h"
#include "tools/process.h"
#include "tools/tokens.h"

namespace tolvane::workspace {

namespace fs = std::filesystem;

using tokens::is_ident;
using tokens::is_punct;
using tokens::text_of;

std::optional<constancy::Minimum> parse_rust_version(std::string_view text) {
  // The numbers are read as the core reads a compiler's version.
  using version::detail::take;
  using version::detail::take_number;
  StrView s(text);
  Optional<uint32_t> major = take_number(s, 65535);
  if (!major || *major != 1) return std::nullopt;
  constancy::Minimum m;
  if (s.empty()) return m;
  Optional<uint32_t> minor;
  if (!take(s, ".") || !(minor = take_number(s, 65535))) return std::nullopt;
  m.minor = uint16_t(*minor);
  if (s.empty()) return m;
  Optional<uint32_t> patch;
  if (!take(s, ".") || !(patch = take_number(s, 65535)) || !s.empty()) return std::nullopt;
  m.patch = uint16_t(*patch);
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

lexer::Edition edition_of(const std::string& text) {
  if (text == "2015") return lexer::Edition::E2015;
  if (text == "2018") return lexer::Edition::E2018;
  if (text == "2021") return lexer::Edition::E2021;
  return lexer::Edition::E2024;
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
    std::vector<ModFile> mods;
    try {
      std::optional<std::string> text = file::read_regular(file);
      if (!text || text->find(by_attribute ? "mod" : "path") == std::string::npos) continue;
      lexer::SourceMap map;
      uint32_t id = map.add_file(file.string(), *text);
      Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, edition);
      if (!tokens.ok()) continue;
      mods = module_files(map, id, tokens.value());
    } catch (const std::bad_alloc&) {
      continue;
    }
    for (const ModFile& m : mods) {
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

}  // namespace

std::optional<Workspace> load(const std::string& manifest_path,
                              const std::vector<std::string>& packages, std::ostream& err) {
  std::vector<std::string> argv{cargo::program(),   "metadata", "--no-deps",
                                "--format-version", "1",        "--offline"};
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
  std::optional<cargo::Metadata> meta = cargo::read_metadata(metadata->out);
  if (!meta) {
    err << "error: cannot read the output of `cargo metadata`\n";
    return std::nullopt;
  }
  Workspace ws;
  ws.root = meta->workspace_root;
  ws.target_dir = meta->target_directory;
  const fs::path& workspace = ws.root;
  const fs::path& target_dir = ws.target_dir;

  // Which packages: those named by -p, else the one whose manifest was picked, else (at the
  // workspace's root) every member.
  std::vector<const cargo::Package*> chosen;
  std::error_code ec;
  if (!packages.empty()) {
    for (const std::string& name : packages) {
      const cargo::Package* found = nullptr;
      for (const cargo::Package& pkg : meta->packages) {
        if (pkg.name == name) found = &pkg;
      }
      if (found == nullptr) {
        err << "error: package `" << name << "` is not a member of the workspace\n";
        return std::nullopt;
      }
      chosen.push_back(found);
    }
  } else {
    fs::path manifest = manifest_of(manifest_path);
    for (const cargo::Package& pkg : meta->packages) {
      fs::path m = pkg.manifest_path;
      if (!manifest.empty() && fs::weakly_canonical(m, ec) == manifest &&
          fs::weakly_canonical(m.parent_path(), ec) != fs::weakly_canonical(workspace, ec)) {
        chosen = {&pkg};
        break;
      }
      chosen.push_back(&pkg);
    }
  }

  for (const cargo::Package* p : chosen) {
    const cargo::Package& pkg = *p;
    Member m;
    m.name = pkg.name;
    m.id = pkg.id;
    const std::optional<std::string>& rust_version = pkg.rust_version;
    m.package = package_of(rust_version);
    if (rust_version && !m.package.rust_version) {
      err << "warning: package `" << m.name << "`: cannot read rust-version `" << *rust_version
          << "`; auditing from " TOLVANE_RUST_VERSION ", tolvane's own\n";
    }
    // The names the package's code reaches the plug-in by: its own, and a dependency's rename.
    for (const cargo::Package::Dependency& d : pkg.dependencies) {
      std::string rename = d.rename;
      if (d.name != "tolvane" || rename.empty()) continue;
      std::replace(rename.begin(), rename.end(), '-', '_');
      m.crate_names.crates.push_back(rename);
    }
    m.dir = fs::path(pkg.manifest_path).parent_path();
    m.edition = edition_of(pkg.edition);
    std::set<fs::path> files;
    std::vector<std::pair<fs::path, std::string>> unlisted;
    for (const cargo::Package::Target& t : pkg.targets) {
      if (t.src_path.empty()) continue;
      collect(fs::path(t.src_path).parent_path(), target_dir, files, unlisted);
      m.roots.insert(t.lib ? m.roots.begin() : m.roots.end(), fs::path(t.src_path));
    }
    for (const auto& [dir, why] : unlisted) {
      ws.unlisted.emplace_back(shown_path(dir, workspace) + "/", why);
    }
    add_path_modules(files, m.edition);
    for (const fs::path& file : files) ws.owners[file].push_back(ws.members.size());
    // What the package's modules re-export of the plug-in, which paths anywhere in it can reach,
    // and the names `extern crate tolvane as tv;` in a root file gives the whole crate: first
    // from the files that name the crate, then, until nothing new comes, from those that name a
    // re-export (`pub use crate::__tv as tv;`).
    for (int round = 0; round < 4; ++round) {
      imports::Exports exports;
      std::vector<std::string> crates;
      std::vector<std::string> words = m.crate_names.crates;
      if (m.crate_names.exports) {
        for (std::string& n : m.crate_names.exports->names()) words.push_back(std::move(n));
      }
      std::sort(words.begin(), words.end());
      for (const fs::path& file : files) {
        // A file that cannot be read, lexed or held in memory here is reported when audited.
        try {
          std::optional<std::string> text = file::read_regular(file);
          if (!text || !has_word(*text, words)) continue;
          lexer::SourceMap map;
          uint32_t id = map.add_file(file.string(), *text);
          Result<std::vector<lexer::Token>> tokens = lexer::lex_tokens(map, id, m.edition);
          if (!tokens.ok()) continue;
          imports::Names names = m.crate_names;
          names.module_path = module_path_of(file, m.roots);
          imports::add_imports(map, id, tokens.value(), names);
          imports::add_exports(names, exports);
          if (std::find(m.roots.begin(), m.roots.end(), file) == m.roots.end()) continue;
          for (const imports::Binding& b : names.scopes.front().bindings) {
            if (b.extern_crate && b.to == imports::Binding::To::Crate) crates.push_back(b.name);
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
      auto all = std::make_shared<imports::Exports>();
      if (m.crate_names.exports) all->add_all(*m.crate_names.exports);
      if (all->add_all(exports)) grew = true;
      m.crate_names.exports = std::move(all);
      if (!grew) break;
    }
    ws.members.push_back(std::move(m));
  }

  return ws;
}

imports::Names names_in(const Member& member, const fs::path& file, lexer::SourceMap& map,
                        uint32_t id, const std::vector<lexer::Token>& tokens) {
  imports::Names names = member.crate_names;
  names.module_path = module_path_of(file, member.roots);
  imports::add_imports(map, id, tokens, names);
  return names;
}

std::vector<ModFile> module_files(lexer::SourceMap& map, uint32_t file,
                                  const std::vector<lexer::Token>& t) {
  std::vector<ModFile> out;
  // The inline modules around the current token: their names and closing braces.
  std::vector<std::pair<std::string, size_t>> inline_mods;
  std::string path_attribute;
  auto prefix = [&] {
    std::string p;
    for (const auto& m : inline_mods) p += m.first + "/";
    return p;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    while (!inline_mods.empty() && inline_mods.back().second < i) inline_mods.pop_back();
    // `#[path = "…"]`, remembered for the `mod` it stands on.
    if (is_punct(t, i, '#') && i + 1 < t.size() && t[i + 1].kind == lexer::Token::Open &&
        t[i + 1].ch == '[') {
      size_t close = t[i + 1].partner;
      if (close == i + 5 && is_ident(map.file(file).text, t, i + 2, "path") &&
          is_punct(t, i + 3, '=') && t[i + 4].kind == lexer::Token::Literal) {
        std::string_view lit = text_of(map.file(file).text, t[i + 4]);
        if (!lit.empty() && lit.front() == 'r') lit.remove_prefix(1);
        while (!lit.empty() && lit.front() == '#' && lit.back() == '#') {
          lit.remove_prefix(1);
          lit.remove_suffix(1);
        }
        if (lit.size() >= 2 && lit.front() == '"' && lit.back() == '"') {
          path_attribute = std::string(lit.substr(1, lit.size() - 2));
        }
      }
      // Other attributes between it and the `mod` keep it.
      i = close;
      continue;
    }
    if (is_ident(map.file(file).text, t, i, "mod") && i + 1 < t.size() &&
        t[i + 1].kind == lexer::Token::Ident) {
      std::string name(text_of(map.file(file).text, t[i + 1]));
      if (name.rfind("r#", 0) == 0) name = name.substr(2);
      if (is_punct(t, i + 2, ';')) {
        if (!path_attribute.empty()) {
          out.push_back(ModFile{prefix() + path_attribute, true});
        } else {
          out.push_back(ModFile{prefix() + name, false});
        }
      } else if (i + 2 < t.size() && t[i + 2].kind == lexer::Token::Open && t[i + 2].ch == '{') {
        inline_mods.emplace_back(path_attribute.empty() ? name : path_attribute, t[i + 2].partner);
      }
      path_attribute.clear();
      continue;
    }
    // Visibility keeps a pending attribute; anything else ends it.
    bool visibility = is_ident(map.file(file).text, t, i, "pub") ||
                      (i > 0 && is_ident(map.file(file).text, t, i - 1, "pub") &&
                       t[i].kind == lexer::Token::Open && t[i].ch == '(');
    if (visibility) {
      if (t[i].kind == lexer::Token::Open) i = t[i].partner;
      continue;
    }
    path_attribute.clear();
  }
  return out;
}

std::string shown_path(const fs::path& file, const fs::path& workspace) {
  std::string f = file.string();
  std::string w = workspace.string();
  if (!w.empty() && w.back() != '/') w += '/';
  if (!w.empty() && f.compare(0, w.size(), w) == 0) return f.substr(w.size());
  return f;
}

}  // namespace tolvane::workspace
