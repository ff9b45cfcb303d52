#include "tools/uses.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "src/attr.h"
#include "src/expand.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/time.h"
#include "src/token.h"
#include "tools/extent.h"
#include "tools/tokens.h"

namespace tolvane::uses {

using imports::Binding;
using imports::is_macro_name;
using imports::Lookup;
using imports::Match;
using imports::Path;
using imports::ScopeWalk;
using tokens::is_ident;
using tokens::is_punct;
using tokens::is_sep;
using tokens::text_of;

namespace {

// The plug-in's macros as src/lib.h lists them: name, kind and whether `gated` rewrites it.
struct Row {
  std::string_view name;
  MacroKind kind;
  bool gate;
};
#define TOLVANE_ROW(name, fn, kind, gate, reads) Row{name, MacroKind::kind, gate},
constexpr Row kRows[] = {TOLVANE_MACROS(TOLVANE_ROW)};
#undef TOLVANE_ROW

// The attribute macros, by the name their entry point evaluates: `attr`, and the gates that are
// attributes and nothing but a selector.
Kind attribute_kind(std::string_view name, bool* known) {
  *known = true;
  if (name == "attr") return Kind::Attr;
  for (const Row& r : kRows) {
    if (r.name == name && r.kind == MacroKind::Attribute && r.gate) return Kind::Selector;
  }
  *known = false;
  return Kind::Selector;
}

bool is_path_sep(const std::vector<TokenTree>& t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct(':') && t[i].punct()->spacing() == Spacing::Joint &&
         t[i + 1].is_punct(':');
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

// Whether the attribute whose contents begin at token `i` can be a use: it starts with a crate
// name, `::`, an imported macro or `cfg_attr`. Cheap, so that only those are made into trees.
bool may_be_use(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                size_t i, const Lookup& lookup) {
  if (is_sep(t, i) || is_punct(t, i, '$')) return true;
  if (i >= t.size() || t[i].kind != lexer::Token::Ident) return false;
  std::string_view first = text_of(map.file(file).text, t[i]);
  if (first == "cfg_attr") return true;
  if (is_sep(t, i + 1)) return lookup.names.has_exports() || lookup.is_crate(first);
  auto f = lookup.find(first, true);
  return f && f->to == Binding::To::Macro;
}

}  // namespace

std::vector<Use> find(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                      const imports::Names& names) {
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
          // Else to the end of the group the attribute stands in.
          const uint32_t open = grammar.group_of(uint32_t(i));
          gated.emplace_back(item != nullptr      ? item->last
                             : open == UINT32_MAX ? t.size() - 1
                                                  : t[open].partner - 1,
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
      if (!is_ident(map.file(file).text, t, i + 1, "crate") || !is_sep(t, i + 2)) continue;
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
      path.segments.emplace_back(text_of(map.file(file).text, t[k]));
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
