#include "tools/uses.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "src/attr.h"
#include "src/expand.h"
#include "src/iter.h"
#include "src/token.h"
#include "tools/extent.h"

namespace tolvane::uses {

namespace {

// The attribute macros, by the name their entry point evaluates.
Kind attribute_kind(std::string_view name, bool* known) {
  static constexpr std::string_view kSelectors[] = {"stable", "beta", "nightly", "since",
                                                    "before", "not",  "any",     "all"};
  *known = true;
  for (std::string_view s : kSelectors) {
    if (name == s) return Kind::Selector;
  }
  if (name == "attr") return Kind::Attr;
  *known = false;
  return Kind::Selector;
}

// Every macro of the plug-in, `gated` included, which takes no selector and is no gate itself.
constexpr std::string_view kMacros[] = {"stable", "beta", "nightly", "since", "before", "not",
                                        "any",    "all",  "attr",    "cfg",   "gated"};

bool is_path_sep(const std::vector<TokenTree>& t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct(':') && t[i].punct()->spacing() == Spacing::Joint &&
         t[i + 1].is_punct(':');
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
  for (const std::string& x : v) {
    if (x == s) return true;
  }
  return false;
}

bool is_macro_name(std::string_view name) {
  for (std::string_view m : kMacros) {
    if (name == m) return true;
  }
  return false;
}

// What a name means at one place of the file: the scopes around it, innermost last.
struct Lookup {
  const Names& names;
  std::vector<uint32_t> chain;

  struct Found {
    Binding::To to = Binding::To::Other;
    std::string macro;
    bool unsure = false;
  };

  // The meaning of `name` as Rust finds it: the innermost scope that binds it by name, or
  // else imports the plug-in's macros by glob; outward through blocks, not out of a module.
  // A glob import of anything else on the way makes a tolvane meaning unsure.
  std::optional<Found> find(std::string_view name, bool as_macro) const {
    bool other_glob = false;
    for (size_t k = chain.size(); k-- > 0;) {
      const Scope& s = names.scopes[chain[k]];
      for (const Binding& b : s.bindings) {
        if (b.name != name) continue;
        if ((b.to == Binding::To::Macro) != as_macro && b.to != Binding::To::Other) continue;
        return Found{b.to, b.macro, other_glob && b.to != Binding::To::Other};
      }
      if (as_macro && s.tolvane_glob && is_macro_name(name)) {
        return Found{Binding::To::Macro, std::string(name),
                     other_glob || s.other_glob || s.super_glob};
      }
      other_glob = other_glob || s.other_glob;
      if (!s.module) continue;
      if (!s.super_glob) break;
      // `use super::*;` brings what the parent module has: the lookup goes on there.
      size_t parent = k;
      while (parent-- > 0 && !names.scopes[chain[parent]].module) {
      }
      if (parent == SIZE_MAX) {
        other_glob = true;
        break;
      }
      k = parent + 1;
    }
    if (!as_macro && contains(names.crates, name)) return Found{Binding::To::Crate, {}, false};
    return std::nullopt;
  }
  bool is_crate(std::string_view name) const {
    auto f = find(name, false);
    return f && f->to == Binding::To::Crate;
  }

  // The module the current place is in, from the crate root; nothing when the file's is unknown.
  std::optional<std::vector<std::string>> module_path() const {
    if (!names.module_path) return std::nullopt;
    std::vector<std::string> path = *names.module_path;
    for (uint32_t k : chain) {
      const Scope& s = names.scopes[k];
      if (k != 0 && s.module) path.push_back(s.name);
    }
    return path;
  }

  // The plug-in's macro that the package's re-exports make of `path`, a path from the crate
  // root: a re-exported crate followed by the macro's name, or a re-exported macro.
  std::optional<std::string> exported(const std::vector<std::string>& path) const {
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
};

// A path as written: its segments, and how it starts.
struct Path {
  enum class Start : uint8_t { Relative, Global, DollarCrate };
  Start start = Start::Relative;
  std::vector<std::string> segments;
};

struct Match {
  std::string macro;
  size_t end;
  bool unsure;
};

// The plug-in's macro that `path` names where `lookup` stands: a crate name and the macro's
// name (optionally after a leading `::`), an imported macro's name alone, or a path that the
// package's own re-exports lead to the plug-in (`crate::`, `$crate::`, `self::`, `super::`, or
// a module of the current one).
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

// The path that starts at `i`, and the index just after it.
std::optional<std::pair<Path, size_t>> read_path(const std::vector<TokenTree>& t, size_t i) {
  Path path;
  if (is_path_sep(t, i)) {
    path.start = Path::Start::Global;
    i += 2;
  } else if (i + 1 < t.size() && t[i].is_punct('$') && t[i + 1].is_ident("crate")) {
    path.start = Path::Start::DollarCrate;
    i += 2;
    if (!is_path_sep(t, i)) return std::nullopt;
    i += 2;
  }
  while (i < t.size() && t[i].ident()) {
    path.segments.emplace_back(t[i].ident()->to_string());
    ++i;
    if (!is_path_sep(t, i)) break;
    i += 2;
  }
  if (path.segments.empty() || (i > 0 && t[i - 1].is_punct(':'))) return std::nullopt;
  return std::make_pair(std::move(path), i);
}

// Inside `#[tolvane::gated]`, which reads the tokens as they are: the gates are
// `<prefix>::<macro>`, also behind a leading `::` unless the prefix is `$crate…`, the prefix
// being the argument of `gated` (`#[tv::gated(tv)]`; `tolvane` without one), whatever the
// imports say.
std::optional<std::string> gated_gate(const Path& path, const Path& prefix) {
  const std::vector<std::string>& s = path.segments;
  bool dollar = prefix.start == Path::Start::DollarCrate;
  bool start =
      dollar ? path.start == Path::Start::DollarCrate : path.start != Path::Start::DollarCrate;
  if (start && s.size() == prefix.segments.size() + 1 &&
      std::equal(prefix.segments.begin(), prefix.segments.end(), s.begin())) {
    return s.back();
  }
  return std::nullopt;
}

// The plug-in's name of the macro whose path starts at `i`, and the index just after the path;
// inside a gated item (`gated` the prefix of its gates), by that item's rule.
std::optional<Match> match_path(const std::vector<TokenTree>& t, size_t i, const Lookup& lookup,
                                const Path* gated = nullptr) {
  auto path = read_path(t, i);
  if (!path) return std::nullopt;
  if (gated != nullptr) {
    std::optional<std::string> macro = gated_gate(path->first, *gated);
    if (!macro || !is_macro_name(*macro)) return std::nullopt;
    return Match{*macro, path->second, false};
  }
  std::optional<Match> m = resolve(path->first, lookup);
  if (m) m->end = path->second;
  return m;
}

bool contains_dollar(const TokenStream& stream) {
  std::vector<TokenStream> work{stream};
  while (!work.empty()) {
    std::vector<TokenTree> trees(work.back().trees());
    work.pop_back();
    for (const TokenTree& t : trees) {
      if (t.is_punct('$')) return true;
      if (const Group* g = t.group()) work.push_back(g->stream());
    }
  }
  return false;
}

// The contents of one attribute, `path` or `path(args)`, spanning `begin` to `end`. Handles
// `cfg_attr(<predicate>, <attributes>…)` by looking at each attribute it carries, to any depth.
void attribute(std::vector<TokenTree> contents, Span begin, Span end, const Lookup& lookup,
               const Path* gated, Use proto, std::vector<Use>& out,
               std::optional<Path>* gated_prefix) {
  struct Work {
    std::vector<TokenTree> trees;
    Span begin;
    Span end;
    bool in_cfg_attr;
  };
  std::vector<Work> work{{std::move(contents), begin, end, false}};
  while (!work.empty()) {
    Work w = std::move(work.back());
    work.pop_back();
    const std::vector<TokenTree>& t = w.trees;
    if (t.size() == 2 && t[0].is_ident("cfg_attr") && t[1].is_group(Delimiter::Parenthesis)) {
      std::vector<std::vector<TokenTree>> pieces(1);
      for (TokenTree& tree : t[1].group()->stream().trees()) {
        if (tree.is_punct(',')) {
          pieces.emplace_back();
        } else {
          pieces.back().push_back(std::move(tree));
        }
      }
      // Last to first, so that the work list hands them out in source order.
      for (size_t i = pieces.size(); i-- > 1;) {
        if (pieces[i].empty()) continue;
        Span b = pieces[i].front().span();
        Span e = pieces[i].back().span();
        work.push_back({std::move(pieces[i]), b, e, true});
      }
      continue;
    }
    // `#[P::gated(P)]` names its own prefix: a gated item even where the path to `P` is not
    // known, as through another crate's `$crate`.
    std::optional<Path> given;
    if (auto p = read_path(t, 0);
        p && p->second + 1 == t.size() && t[p->second].is_group(Delimiter::Parenthesis)) {
      std::vector<TokenTree> a(t[p->second].group()->stream().trees());
      auto g = read_path(a, 0);
      if (g && g->second == a.size()) given = g->first;
      const std::vector<std::string>& s = p->first.segments;
      if (!w.in_cfg_attr && given && s.back() == "gated" && p->first.start == given->start &&
          s.size() == given->segments.size() + 1 &&
          std::equal(given->segments.begin(), given->segments.end(), s.begin())) {
        *gated_prefix = std::move(*given);
        continue;
      }
    }
    auto path = match_path(t, 0, lookup, gated);
    if (!path) continue;
    const std::string& name = path->macro;
    size_t i = path->end;
    if (name == "gated" && !w.in_cfg_attr && !path->unsure) {
      // Its gates are under the path it is given, or under `tolvane`.
      Path prefix;
      prefix.segments = {"tolvane"};
      if (given) prefix = std::move(*given);
      *gated_prefix = std::move(prefix);
      continue;
    }
    bool known;
    Kind kind = attribute_kind(name, &known);
    if (!known) continue;
    TokenStream args;
    if (i + 1 == t.size()) {
      const Group* g = t[i].group();
      if (g == nullptr || g->delimiter() == Delimiter::None) continue;
      args = g->stream();
    } else if (i != t.size()) {
      continue;
    }
    if (contains_dollar(args)) continue;
    Use use = proto;
    use.kind = kind;
    use.name = name;
    use.begin = w.begin;
    use.end = w.end;
    use.args = std::move(args);
    use.in_cfg_attr = w.in_cfg_attr;
    use.unsure = path->unsure;
    out.push_back(std::move(use));
  }
}

bool is_punct(const std::vector<lexer::Token>& t, size_t i, char c) {
  return i < t.size() && t[i].kind == lexer::Token::Punct && t[i].ch == c;
}
bool is_sep(const std::vector<lexer::Token>& t, size_t i) {
  return is_punct(t, i, ':') && t[i].flag && is_punct(t, i + 1, ':');
}

std::string_view text_of(const lexer::SourceMap& map, uint32_t file, const lexer::Token& t) {
  return std::string_view(map.file(file).text).substr(t.begin, t.end - t.begin);
}

bool is_ident(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
              size_t i, std::string_view text) {
  return i < t.size() && t[i].kind == lexer::Token::Ident && text_of(map, file, t[i]) == text;
}

bool has_exports(const Names& names) { return names.exports && !names.exports->empty(); }

// Whether the attribute whose contents begin at token `i` can be a use: it starts with a crate
// name, `::`, an imported macro or `cfg_attr`. Cheap, so that only those are made into trees.
bool may_be_use(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                size_t i, const Lookup& lookup) {
  if (is_sep(t, i) || is_punct(t, i, '$')) return true;
  if (i >= t.size() || t[i].kind != lexer::Token::Ident) return false;
  std::string_view first = text_of(map, file, t[i]);
  if (first == "cfg_attr") return true;
  if (is_sep(t, i + 1)) return has_exports(lookup.names) || lookup.is_crate(first);
  auto f = lookup.find(first, true);
  return f && f->to == Binding::To::Macro;
}

// The index of the last token of the group around token `i`'s level, or of the file.
size_t group_end(const std::vector<lexer::Token>& t, size_t i) {
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k].kind == lexer::Token::Close) return k - 1;
    if (t[k].kind == lexer::Token::Open) k = t[k].partner;
  }
  return t.size() - 1;
}

// The scopes around each token, kept while the tokens are walked in order.
class ScopeWalk {
 public:
  ScopeWalk(const Names& names, const std::vector<lexer::Token>& t)
      : lookup_{names, {}}, tokens_(t) {
    if (!names.scopes.empty()) lookup_.chain.push_back(0);
  }
  // Call for every token, in order, before looking up a name at it.
  void at(size_t i) {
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
  const Lookup& lookup() const { return lookup_; }

 private:
  Lookup lookup_;
  const std::vector<lexer::Token>& tokens_;
  std::vector<size_t> closes_;
  size_t next_ = 1;
};

}  // namespace

std::vector<Use> find(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                      const Names& names) {
  std::vector<Use> out;
  const extent::Map grammar(map.file(file).text, t);
  ScopeWalk walk(names, t);
  const Lookup& lookup = walk.lookup();
  // The gated items around the current token: the index of their last token, and the prefix of
  // their gates.
  std::vector<std::pair<size_t, Path>> gated;
  for (size_t i = 0; i < t.size(); ++i) {
    walk.at(i);
    while (!gated.empty() && gated.back().first < i) gated.pop_back();
    if (is_punct(t, i, '#')) {
      size_t j = i + 1;
      if (is_punct(t, j, '!')) ++j;
      if (j < t.size() && t[j].kind == lexer::Token::Open && t[j].ch == '[' &&
          may_be_use(map, file, t, j + 1, lookup)) {
        size_t close = t[j].partner;
        Span pound = map.make_span(file, t[i].begin, t[i].end);
        TokenStream contents = lexer::to_trees(map, file, t, j + 1, close);
        Span group = map.make_span(file, t[j].begin, t[close].end);
        Use proto{Kind::Selector, {}, {}, {}, {}, uint32_t(i), uint32_t(close), false, false};
        std::optional<Path> prefix;
        attribute(std::vector<TokenTree>(contents.trees()), pound, group, lookup,
                  gated.empty() ? nullptr : &gated.back().second, std::move(proto), out, &prefix);
        if (prefix) {
          const grammar::Element* item = grammar.grammar().item_at(uint32_t(i));
          gated.emplace_back(item != nullptr ? item->last : group_end(t, close + 1),
                             std::move(*prefix));
        }
      }
      continue;
    }
    // A path to `cfg!`: it starts at an identifier, a `::` or a `$crate` that does not continue
    // a longer path (nor follow `>` in `<T>::…`, nor a `.` of a method call).
    Path path;
    size_t k = i;
    if (is_punct(t, i, '$')) {
      if (!is_ident(map, file, t, i + 1, "crate") || !is_sep(t, i + 2)) continue;
      path.start = Path::Start::DollarCrate;
      k = i + 4;
    } else if (is_sep(t, i)) {
      if (i >= 1 && (t[i - 1].kind == lexer::Token::Ident || is_punct(t, i - 1, '>'))) continue;
      path.start = Path::Start::Global;
      k = i + 2;
    } else if (t[i].kind != lexer::Token::Ident || (i >= 2 && is_sep(t, i - 2)) ||
               (i >= 1 && (is_punct(t, i - 1, '$') || is_punct(t, i - 1, '.')))) {
      continue;
    }
    size_t name = SIZE_MAX;
    while (k < t.size() && t[k].kind == lexer::Token::Ident) {
      path.segments.emplace_back(text_of(map, file, t[k]));
      if (!is_sep(t, k + 1)) {
        name = k;
        break;
      }
      k += 3;
    }
    if (name == SIZE_MAX || !is_punct(t, name + 1, '!') || path.segments.back() != "cfg") {
      continue;
    }
    std::optional<Match> m = resolve(path, lookup);
    if (!m || m->macro != "cfg") continue;
    bool unsure = m->unsure;
    if (name == SIZE_MAX || !is_punct(t, name + 1, '!') || name + 2 >= t.size() ||
        t[name + 2].kind != lexer::Token::Open) {
      continue;
    }
    size_t open = name + 2;
    size_t close = t[open].partner;
    bool dollar = false;
    for (size_t x = open + 1; x < close && !dollar; ++x) dollar = is_punct(t, x, '$');
    if (dollar) continue;
    Span begin = map.make_span(file, t[i].begin, t[i].end);
    TokenStream args = lexer::to_trees(map, file, t, open + 1, close);
    Span end = map.make_span(file, t[open].begin, t[close].end);
    out.push_back(Use{Kind::Cfg, "cfg", begin, end, std::move(args), uint32_t(i), uint32_t(close),
                      false, unsure});
  }
  return out;
}

namespace {

// Records in `scope` what the use declaration's leaf binds. `lookup` tells what the first
// segment of its path means where the declaration stands.
void bind_leaf(const UseLeaf& leaf, const Lookup& lookup, Scope& scope) {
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
    if (prefix.empty() || leaf.global || !has_exports(lookup.names)) return std::nullopt;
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
    bind(local, Binding::To::Other);
  }
}

// Whether the brace at `open` is the body of an inline module: `mod name {`.
bool is_module_body(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                    size_t open) {
  return open >= 2 && t[open - 1].kind == lexer::Token::Ident &&
         is_ident(map, file, t, open - 2, "mod");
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
  ScopeWalk walk(names, t);
  auto scope_here = [&]() -> Scope& {
    if (opens.empty()) return scopes[0];
    Open& o = opens.back();
    if (o.scope < 0) {
      Scope s;
      s.open = uint32_t(o.open);
      s.close = uint32_t(o.close);
      s.module = is_module_body(map, file, t, o.open);
      if (s.module) s.name = std::string(text_of(map, file, t[o.open - 1]));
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
  std::sort(scopes.begin() + 1, scopes.end(),
            [](const Scope& a, const Scope& b) { return a.open < b.open; });
  return scopes;
}

}  // namespace

namespace {

std::string key(const std::vector<std::string>& path, size_t n) {
  std::string k;
  for (size_t i = 0; i <= n; ++i) k += path[i] + '\0';
  return k;
}

}  // namespace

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
  names.scopes = scan_imports(map, file, t, decls, names);
}

std::vector<UseDecl> use_declarations(std::string_view text, const std::vector<lexer::Token>& t,
                                      const grammar::Map& grammar) {
  std::vector<UseDecl> out;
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
    bool plain = d.complete && !nested && d.braces != UINT32_MAX;
    for (const UseLeaf& l : d.leaves) plain = plain && !l.glob;
    if (!plain) d.braces = UINT32_MAX;
    out.push_back(std::move(d));
  }
  return out;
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
      if (close == i + 5 && is_ident(map, file, t, i + 2, "path") && is_punct(t, i + 3, '=') &&
          t[i + 4].kind == lexer::Token::Literal) {
        std::string_view lit = text_of(map, file, t[i + 4]);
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
    if (is_ident(map, file, t, i, "mod") && i + 1 < t.size() &&
        t[i + 1].kind == lexer::Token::Ident) {
      std::string name(text_of(map, file, t[i + 1]));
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
    bool visibility =
        is_ident(map, file, t, i, "pub") || (i > 0 && is_ident(map, file, t, i - 1, "pub") &&
                                             t[i].kind == lexer::Token::Open && t[i].ch == '(');
    if (visibility) {
      if (t[i].kind == lexer::Token::Open) i = t[i].partner;
      continue;
    }
    path_attribute.clear();
  }
  return out;
}

Reading read(const Use& use, Date today) {
  const time::Today example = time::Today::fixed(today);
  switch (use.kind) {
    case Kind::Selector:
      return Reading{expand::read_selector(StrView(use.name), use.args, example)};
    case Kind::Attr: {
      Result<Args> args = attr::parse(use.args, example);
      if (!args.ok()) return Reading{args.take_error()};
      bool inserts_const = args.value().action.kind == AttrAction::Kind::InsertConst;
      return Reading{std::move(args.value().selector), inserts_const};
    }
    case Kind::Cfg:
      return Reading{expand::read_cfg_input(use.args, example)};
  }
  return Reading{Error(Span::call_site(), "unknown use")};
}

TokenStream selector_args(const Use& use) {
  if (use.kind != Kind::Attr) return use.args;
  TokenStream out;
  for (TokenTree& t : use.args.trees()) {
    if (t.is_punct(',')) break;
    out.push(std::move(t));
  }
  return out;
}

}  // namespace tolvane::uses
