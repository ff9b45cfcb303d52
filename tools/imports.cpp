/*
 * Works out which names in a Rust file reach the plug-in's crate or its macros, following renames,
 * globs, nested modules and re-exports. `add_imports` reads the use declarations from the tokens
 * and records bindings per brace scope; `add_exports` files the crate and macro bindings of named
 * modules under their full paths. For a path in the code, `ScopeWalk` keeps the chain of scopes
 * around the current token, and `resolve` searches that chain and then the exports. Scopes must
 * stay sorted by opening brace, since the walk and the parent search both depend on it.
 */
#include "tools/imports.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "src/lib.h"
#include "tools/extent.h"
#include "tools/tokens.h"

namespace tolvane::imports {

using tokens::is_ident;
using tokens::is_punct;
using tokens::text_of;

namespace {

// The plug-in's macros by name, as src/lib.h lists them.
#define TOLVANE_MACRO_NAME(name, fn, kind, gate, reads) name,
constexpr std::string_view kMacros[] = {TOLVANE_MACROS(TOLVANE_MACRO_NAME)};
#undef TOLVANE_MACRO_NAME

bool contains(const std::vector<std::string>& v, std::string_view s) {
  for (const std::string& x : v) {
    if (x == s) return true;
  }
  return false;
}

}  // namespace

bool is_macro_name(std::string_view name) {
  for (std::string_view m : kMacros) {
    if (name == m) return true;
  }
  return false;
}

// Searches from the innermost scope outwards and stops at the first binding that fits. `as_macro`
// keeps macros and crates apart, while an `Other` binding fits either way, because it hides
// whatever an outer scope calls by that name. The result is unsure when a glob of unknown content
// in a nearer scope might have supplied the name instead.
std::optional<Lookup::Found> Lookup::find(std::string_view name, bool as_macro) const {
  bool other_glob = false;
  for (size_t k = chain.size(); k-- > 0;) {
    const Scope& s = names.scopes[chain[k]];
    for (const Binding& b : s.bindings) {
      if (b.name != name) continue;
      if ((b.to == Binding::To::Macro) != as_macro && b.to != Binding::To::Other) continue;
      return Found{b.to, b.macro, other_glob && b.to != Binding::To::Other};
    }
    // An explicit binding beats a glob of the same scope, so globs come after the bindings. Globs
    // of one scope rank equally, hence this scope's own `other_glob` and `super_glob` make the
    // answer unsure here but not above.
    if (as_macro && s.tolvane_glob && is_macro_name(name)) {
      return Found{Binding::To::Macro, std::string(name),
                   other_glob || s.other_glob || s.super_glob};
    }
    other_glob = other_glob || s.other_glob;
    if (!s.module) continue;
    if (!s.super_glob) break;
    // `use super::*;` brings what the parent module has: the lookup goes on there.
    size_t parent = k;
    // When no module is found, the last decrement wraps `parent` to `SIZE_MAX`, the value tested
    // below. Blocks on the way are passed over, as `super` names a module.
    while (parent-- > 0 && !names.scopes[chain[parent]].module) {
    }
    if (parent == SIZE_MAX) {
      other_glob = true;
      break;
    }
    // The loop header decrements before use, so `parent` is the next scope examined: for parent 0,
    // `k` becomes 1 here and 0 there.
    k = parent + 1;
  }
  if (!as_macro && contains(names.crates, name)) return Found{Binding::To::Crate, {}, false};
  return std::nullopt;
}

bool Lookup::is_crate(std::string_view name) const {
  auto f = find(name, false);
  return f && f->to == Binding::To::Crate;
}

// Entry 0 of the chain is the file, whose path `names.module_path` already holds, so it adds no
// segment, and blocks add none either. In the file of module `a`, a function body inside `mod b`
// gives `a`, `b`.
std::optional<std::vector<std::string>> Lookup::module_path() const {
  if (!names.module_path) return std::nullopt;
  std::vector<std::string> path = *names.module_path;
  for (uint32_t k : chain) {
    const Scope& s = names.scopes[k];
    if (k != 0 && s.module) path.push_back(s.name);
  }
  return path;
}

// Tries each leading part of the absolute path as an exported name. A crate binding must leave
// exactly one segment, a macro's name; a macro binding must use up the path. For `a::tv::since`,
// with `tv` exported from `a` as the crate, `k` is 1, `k + 2` equals the length 3, and `since` is
// returned.
std::optional<std::string> Lookup::exported(const std::vector<std::string>& path) const {
  if (!names.exports) return std::nullopt;
  for (size_t k = 0; k < path.size(); ++k) {
    const std::vector<Binding>* bound = names.exports->at(path, k);
    if (bound == nullptr) continue;
    for (const Binding& b : *bound) {
      if (b.to == Binding::To::Crate && k + 2 == path.size() && is_macro_name(path[k + 1])) {
        return path[k + 1];
      }
      if (b.to == Binding::To::Macro && k + 1 == path.size()) return b.macro;
    }
  }
  return std::nullopt;
}

// The file scope goes on the chain with no entry in `closes_`, so `at` does not pop it. With no
// scopes yet, the chain stays empty and lookups fall through to `names.crates`.
ScopeWalk::ScopeWalk(const Names& names, const std::vector<lexer::Token>& t)
    : lookup_{names, {}}, tokens_(t) {
  if (!names.scopes.empty()) lookup_.chain.push_back(0);
}

// Call this with rising indices and without jumping over an opening brace: `next_` only moves
// forward, so a scope whose brace was passed unseen is not entered later. A scope is left after
// its closing brace, which itself still counts as inside.
void ScopeWalk::at(size_t i) {
  while (!closes_.empty() && closes_.back() < i) {
    closes_.pop_back();
    lookup_.chain.pop_back();
  }
  const lexer::Token& tok = tokens_[i];
  if (tok.kind != lexer::Token::Open || tok.ch != '{') return;
  const std::vector<Scope>& scopes = lookup_.names.scopes;
  while (next_ < scopes.size() && scopes[next_].open < i) ++next_;
  if (next_ < scopes.size() && scopes[next_].open == i) {
    lookup_.chain.push_back(uint32_t(next_));
    closes_.push_back(tok.partner);
  }
}

// Turns a written path into the macro it reaches. One relative segment is looked up as a macro in
// scope; of two, the first may name the crate, and the second is then returned as written, known
// macro or not. What this does not settle is made absolute and looked up in the exports, except a
// path with a leading `::`, which names no module of this package.
std::optional<Match> resolve(const Path& path, const Lookup& lookup) {
  const std::vector<std::string>& s = path.segments;
  if (s.empty()) return std::nullopt;
  if (path.start == Path::Start::Relative && s.size() == 1) {
    auto f = lookup.find(s[0], true);
    if (f && f->to == Binding::To::Macro) return Match{f->macro, 0, f->unsure};
    return std::nullopt;
  }
  if (path.start != Path::Start::DollarCrate && s.size() == 2) {
    bool crate = path.start == Path::Start::Global ? contains(lookup.names.crates, s[0])
                                                   : lookup.is_crate(s[0]);
    if (crate) return Match{s[1], 0, false};
  }
  if (path.start == Path::Start::Global) return std::nullopt;
  std::vector<std::string> absolute;
  size_t from = 0;
  if (path.start == Path::Start::DollarCrate || s[0] == "crate") {
    from = path.start == Path::Start::DollarCrate ? 0 : 1;
  } else {
    auto here = lookup.module_path();
    if (!here) return std::nullopt;
    absolute = *here;
    if (s[0] == "self") {
      from = 1;
    } else {
      // Each `super` drops one module: inside `a::b`, `super::tv::since` pops `b` and becomes
      // `a::tv::since`. More of them than there are modules left resolves to nothing.
      while (from < s.size() && s[from] == "super") {
        if (absolute.empty()) return std::nullopt;
        absolute.pop_back();
        ++from;
      }
    }
  }
  absolute.insert(absolute.end(), s.begin() + long(from), s.end());
  if (auto m = lookup.exported(absolute)) return Match{*m, 0, false};
  return std::nullopt;
}

namespace {

// Records in `scope` what the use declaration's leaf binds. `lookup` tells what the first
// segment of its path means where the declaration stands.
void bind_leaf(const UseLeaf& leaf, const Lookup& lookup, Scope& scope) {
  // The first binding of a name wins within a scope. Macros are counted apart from the rest, so
  // one name can stand for both a crate and a macro.
  auto bind = [&](std::string name, Binding::To to, std::string macro = {}) {
    if (name == "_") return;
    for (const Binding& b : scope.bindings) {
      if (b.name == name && (b.to == Binding::To::Macro) == (to == Binding::To::Macro)) return;
    }
    scope.bindings.push_back(Binding{std::move(name), to, std::move(macro), false});
  };
  auto names_crate = [&](std::string_view first) {
    return leaf.global ? contains(lookup.names.crates, first) : lookup.is_crate(first);
  };
  // The path before the leaf, its first segment `tolvane` when it names the crate.
  std::vector<std::string> prefix(leaf.prefix.begin(), leaf.prefix.end());
  if (!prefix.empty() && names_crate(prefix[0])) prefix[0] = "tolvane";
  // What `prefix::seg` (and then `::more`) reaches through the package's re-exports.
  auto through_exports = [&](const std::string& seg,
                             const char* more = nullptr) -> std::optional<Match> {
    if (prefix.empty() || leaf.global || !lookup.names.has_exports()) return std::nullopt;
    Path path;
    path.segments = prefix;
    path.segments.push_back(seg);
    if (more != nullptr) path.segments.emplace_back(more);
    return resolve(path, lookup);
  };
  const bool in_crate = prefix.size() == 1 && prefix[0] == "tolvane";
  if (leaf.glob) {
    if (in_crate) {
      scope.tolvane_glob = true;
    } else if (prefix.size() == 1 && prefix[0] == "super" && !leaf.global) {
      scope.super_glob = true;
    } else {
      scope.other_glob = true;
    }
    return;
  }
  std::string seg(leaf.segment);
  std::string local(leaf.name);
  if (seg == "self") {
    // Without `as`, `{self}` takes the name of the last segment before the braces. It is read from
    // `leaf.prefix`, as written, because `prefix[0]` may have been replaced: `use tv::{self};` has
    // to bind `tv`, not `tolvane`.
    if (local == "self") local = prefix.empty() ? "" : std::string(leaf.prefix.back());
    if (!local.empty()) bind(local, in_crate ? Binding::To::Crate : Binding::To::Other);
  } else if (prefix.empty() && names_crate(seg)) {
    bind(local, Binding::To::Crate);
  } else if (in_crate && is_macro_name(seg)) {
    bind(local, Binding::To::Macro, seg);
  } else if (std::optional<Match> m = through_exports(seg)) {
    bind(local, Binding::To::Macro, m->macro);
  } else if (std::optional<Match> c = through_exports(seg, "cfg")) {
    // `use crate::__tv;`: the path `…::__tv::cfg` reaches the plug-in, so `__tv` is it.
    bind(local, Binding::To::Crate);
  } else {
    // Names of no interest are recorded too, because `find` needs them to see that an outer
    // binding is hidden.
    bind(local, Binding::To::Other);
  }
}

// Whether the brace at `open` is the body of an inline module: `mod name {`.
bool is_module_body(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                    size_t open) {
  return open >= 2 && t[open - 1].kind == lexer::Token::Ident &&
         is_ident(map.file(file).text, t, open - 2, "mod");
}

// The scopes of the file and their imports, `decls` being its use declarations; `names` (the
// result of an earlier pass, or nothing) tells what the first segments of the paths mean, so
// that `use tolvane as tv; use tv::since;` is read in either order.
std::vector<Scope> scan_imports(lexer::SourceMap& map, uint32_t file,
                                const std::vector<lexer::Token>& t,
                                const std::vector<UseDecl>& decls, const Names& names) {
  std::vector<Scope> scopes(1);
  // The scope of each open brace around the current token (an index into `scopes`, or -1 for
  // a brace that is not a scope yet), and the index of its closing brace.
  struct Open {
    size_t open;
    size_t close;
    int64_t scope;
  };
  std::vector<Open> opens;
  // The walk follows the scopes of the earlier pass held in `names`, not those being built here,
  // so its chain is separate from `opens`.
  ScopeWalk walk(names, t);
  auto scope_here = [&]() -> Scope& {
    if (opens.empty()) return scopes[0];
    Open& o = opens.back();
    // A plain block becomes a scope once a declaration is found directly in it. `opens` keeps an
    // index and no pointer, since `scopes` may reallocate as it grows.
    if (o.scope < 0) {
      Scope s;
      s.open = uint32_t(o.open);
      s.close = uint32_t(o.close);
      s.module = is_module_body(map, file, t, o.open);
      if (s.module) s.name = std::string(text_of(map.file(file).text, t[o.open - 1]));
      o.scope = int64_t(scopes.size());
      scopes.push_back(std::move(s));
    }
    return scopes[size_t(o.scope)];
  };
  size_t next = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    walk.at(i);
    while (!opens.empty() && opens.back().close < i) opens.pop_back();
    if (t[i].kind == lexer::Token::Open && t[i].ch == '{') {
      opens.push_back(Open{i, t[i].partner, -1});
      // A module body is recorded even without imports: its name is part of the paths, and it
      // bounds the outward search in `find`.
      if (is_module_body(map, file, t, i)) scope_here();
      continue;
    }
    while (next < decls.size() && decls[next].use < i) ++next;
    if (next == decls.size() || decls[next].use != i) continue;
    const UseDecl& d = decls[next];
    Scope& scope = scope_here();
    if (d.extern_crate) {
      // `extern crate tolvane as tv;` binds like `use ::tolvane as tv;`.
      const UseLeaf& leaf = d.leaves.front();
      if (leaf.name != "_") {
        Binding::To to = leaf.segment == "tolvane" || contains(names.crates, leaf.segment)
                             ? Binding::To::Crate
                             : Binding::To::Other;
        scope.bindings.push_back(Binding{std::string(leaf.name), to, {}, true});
      }
    } else {
      for (const UseLeaf& leaf : d.leaves) bind_leaf(leaf, walk.lookup(), scope);
    }
    // Skip the declaration, but not the braces the walks need to see.
    while (i < d.semi) {
      ++i;
      walk.at(i);
      while (!opens.empty() && opens.back().close < i) opens.pop_back();
    }
  }
  // Scopes are made on first need, so an inner one can come before its outer: in `{ { use a::b; }
  // use c::d; }` the inner block gets index 1 and the outer 2, and sorting swaps them. The file
  // scope keeps index 0. Sorting any earlier would break the indices held in `opens`.
  std::sort(scopes.begin() + 1, scopes.end(),
            [](const Scope& a, const Scope& b) { return a.open < b.open; });
  return scopes;
}

// `n` is the last index included, not a count, and must be below `path.size()`. Ending each
// segment with a NUL keeps `ab`, `c` apart from `a`, `bc` and lets `list` split the key again.
std::string key(const std::vector<std::string>& path, size_t n) {
  std::string k;
  for (size_t i = 0; i <= n; ++i) k += path[i] + '\0';
  return k;
}

}  // namespace

// Returns false when an equal binding is already stored, so a caller can tell when further
// additions change nothing. Different bindings may share one path.
bool Exports::add(const std::vector<std::string>& module, const Binding& binding) {
  std::vector<std::string> path = module;
  path.push_back(binding.name);
  std::vector<Binding>& bound = bindings_[key(path, module.size())];
  for (const Binding& b : bound) {
    if (b.to == binding.to && b.macro == binding.macro) return false;
  }
  bound.push_back(binding);
  return true;
}

bool Exports::add_all(const Exports& other) {
  bool grew = false;
  // `add` stands to the left of `||` so that it runs for every entry; the other way round, the
  // first new one would keep the rest from being added.
  for (const auto& [module, b] : other.list()) grew = add(module, b) || grew;
  return grew;
}

const std::vector<Binding>* Exports::at(const std::vector<std::string>& path, size_t n) const {
  auto it = bindings_.find(key(path, n));
  return it == bindings_.end() ? nullptr : &it->second;
}

std::vector<std::pair<std::vector<std::string>, Binding>> Exports::list() const {
  std::vector<std::pair<std::vector<std::string>, Binding>> out;
  for (const auto& [k, bound] : bindings_) {
    std::vector<std::string> module;
    for (size_t at = 0; at < k.size();) {
      size_t end = k.find('\0', at);
      module.push_back(k.substr(at, end - at));
      at = end + 1;
    }
    module.pop_back();
    for (const Binding& b : bound) out.emplace_back(module, b);
  }
  return out;
}

std::vector<std::string> Exports::names() const {
  std::vector<std::string> out;
  for (const auto& [k, bound] : bindings_) {
    if (!bound.empty()) out.push_back(bound.front().name);
  }
  // One name may be exported from several modules, and `unique` drops only neighbours, so the sort
  // has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void add_exports(const Names& names, Exports& exports) {
  if (!names.module_path) return;
  const std::vector<Scope>& scopes = names.scopes;
  for (size_t k = 0; k < scopes.size(); ++k) {
    // The scopes around this one, innermost first; only modules all the way up have a path.
    std::vector<std::string> path;
    bool reachable = true;
    for (size_t j = k; j != 0;) {
      const Scope& s = scopes[j];
      if (!s.module) {
        reachable = false;
        break;
      }
      path.insert(path.begin(), s.name);
      size_t parent = 0;
      // An enclosing scope opens earlier and so has a lower index; going down, the first that
      // encloses `s` is the nearest. If none does, `parent` stays 0, the file, which ends the
      // climb.
      for (size_t p = j; p-- > 1;) {
        if (scopes[p].open < s.open && scopes[p].close > s.close) {
          parent = p;
          break;
        }
      }
      j = parent;
    }
    if (!reachable) continue;
    path.insert(path.begin(), names.module_path->begin(), names.module_path->end());
    for (const Binding& b : scopes[k].bindings) {
      if (b.to != Binding::To::Other) exports.add(path, b);
    }
  }
}

void add_imports(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                 Names& names) {
  const extent::Map grammar(map.file(file).text, t);
  const std::vector<UseDecl> decls = use_declarations(map.file(file).text, t, grammar.grammar());
  // Twice, so that a name bound by one declaration is seen in the others.
  names.scopes = scan_imports(map, file, t, decls, names);
  // Take `use tolvane as tv; use tv::since;` with no scopes beforehand. The first pass binds `tv`
  // to the crate but cannot yet tell what `tv::since` is; this one finds `tv` in the first pass's
  // scopes and binds `since` to the macro.
  names.scopes = scan_imports(map, file, t, decls, names);
}

// Flattens each `use` or `extern crate` item into leaves that carry the whole prefix before them.
// The prefixes are views into `text`, which must outlive the result. An item of uncertain extent
// is left out, while a use tree that cannot be read to its end is kept, with `complete` false and
// the leaves found so far.
std::vector<UseDecl> use_declarations(std::string_view text, const std::vector<lexer::Token>& t,
                                      const grammar::Map& grammar) {
  std::vector<UseDecl> out;
  // Empty for a token that is no identifier or lies past the end, so the lookaheads below need no
  // bounds check.
  auto word = [&](uint32_t i) {
    return i < t.size() && t[i].kind == lexer::Token::Ident
               ? text.substr(t[i].begin, t[i].end - t[i].begin)
               : std::string_view();
  };
  auto punct = [&](uint32_t i, char c) {
    return i < t.size() && t[i].kind == lexer::Token::Punct && t[i].ch == c;
  };
  auto sep = [&](uint32_t i) { return punct(i, ':') && t[i].flag && punct(i + 1, ':'); };
  for (const grammar::Element& e : grammar.elements()) {
    if (e.kind != grammar::Kind::Item || !e.certain || !punct(e.last, ';')) continue;
    UseDecl d;
    d.first = e.first;
    d.semi = e.last;
    uint32_t k = e.start;
    if (word(k) == "pub") {
      d.visible = true;
      ++k;
      if (k < t.size() && t[k].kind == lexer::Token::Open && t[k].ch == '(') k = t[k].partner + 1;
    } else if (punct(k, '$') && !word(k + 1).empty()) {
      d.visible = true;
      k += 2;
    }
    d.use = k;
    if (word(k) == "extern" && word(k + 1) == "crate") {
      // `extern crate name (as local)?;`
      UseLeaf leaf;
      leaf.first = k + 2;
      leaf.segment = word(k + 2);
      leaf.name = leaf.segment;
      leaf.last = k + 2;
      if (word(k + 3) == "as" && !word(k + 4).empty()) {
        leaf.name = word(k + 4);
        leaf.last = k + 4;
      }
      // The declaration must run exactly to its `;`, or it is dropped. One that is kept has a
      // single leaf, which `scan_imports` reads with `front()`.
      if (leaf.segment.empty() || leaf.last + 1 != d.semi) continue;
      d.extern_crate = true;
      d.leaves.push_back(leaf);
      out.push_back(std::move(d));
      continue;
    }
    if (word(k) != "use") continue;
    // The use tree, braces read with an explicit stack: for each, where the prefix stood outside
    // them, whether it was global, and where they close.
    struct Level {
      size_t prefix;
      bool global;
      uint32_t close;
    };
    std::vector<Level> levels;
    std::vector<std::string_view> prefix;
    bool global = false;
    bool nested = false;
    uint32_t end = d.semi;
    k = d.use + 1;
    while (d.complete) {
      // One tree from `k`, or the end of the braces around it.
      const uint32_t close = levels.empty() ? end : levels.back().close;
      if (k == close) {
        if (levels.empty()) break;
        prefix.resize(levels.back().prefix);
        global = levels.back().global;
        levels.pop_back();
        ++k;
        if (punct(k, ',')) ++k;
        continue;
      }
      UseLeaf leaf;
      leaf.first = k;
      const size_t outer = prefix.size();
      const bool outer_global = global;
      if (sep(k)) {
        if (prefix.empty()) global = true;
        k += 2;
      }
      bool done = false;
      while (!done) {
        std::string_view w = word(k);
        if (!w.empty() && w != "as") {
          if (sep(k + 1)) {
            prefix.push_back(w);
            k += 3;
            continue;
          }
          leaf.segment = w;
          leaf.name = w;
          leaf.last = k;
          ++k;
          if (word(k) == "as" && !word(k + 1).empty()) {
            leaf.name = word(k + 1);
            leaf.last = k + 1;
            k += 2;
          }
        } else if (punct(k, '*')) {
          leaf.glob = true;
          leaf.last = k;
          ++k;
        } else if (k < close && t[k].kind == lexer::Token::Open && t[k].ch == '{') {
          if (!levels.empty()) nested = true;
          if (levels.empty() && outer == 0 && prefix.size() > 0) d.braces = k;
          // The prefix keeps its new segments while the level remembers the old length. In `use
          // a::{b, c::{d, e}};` the outer level stores 0 and the inner 1, so `d` and `e` are read
          // under `a::c`, and closing the inner braces cuts the prefix back to `a`.
          levels.push_back(Level{outer, outer_global, t[k].partner});
          ++k;
          break;
        } else {
          d.complete = false;
          break;
        }
        leaf.prefix = prefix;
        leaf.global = global;
        d.leaves.push_back(std::move(leaf));
        // The next sibling starts from the prefix of the braces around it, without the segments
        // this leaf added.
        prefix.resize(outer);
        global = outer_global;
        done = true;
      }
      if (!d.complete) break;
      if (!done) continue;
      if (punct(k, ',') && k < close) {
        ++k;
      } else if (k != close) {
        d.complete = false;
      }
    }
    // `braces` is kept for one flat list after a prefix, without a glob: `use a::{b, c as d};`
    // keeps it, while `use a::{b::{c}, d};` and `use a::{b, *};` do not.
    bool plain = d.complete && !nested && d.braces != UINT32_MAX;
    for (const UseLeaf& l : d.leaves) plain = plain && !l.glob;
    if (!plain) d.braces = UINT32_MAX;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tolvane::imports
