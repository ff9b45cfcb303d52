#include "tools/uses.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "src/attr.h"
#include "src/expand.h"
#include "src/iter.h"
#include "src/token.h"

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

constexpr std::string_view kMacros[] = {"stable", "beta", "nightly", "since", "before",
                                        "not",    "any",  "all",     "attr",  "cfg"};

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

const std::string* imported(const Names& names, std::string_view local) {
  for (const auto& [name, macro] : names.macros) {
    if (name == local) return &macro;
  }
  return nullptr;
}

// The plug-in's name of the macro whose path starts at `i`, and the index just after the path:
// a crate name, `::` and the macro's name (optionally after a leading `::`), or an imported
// macro's name alone.
std::optional<std::pair<std::string, size_t>> match_path(const std::vector<TokenTree>& t, size_t i,
                                                         const Names& names) {
  bool global = is_path_sep(t, i);
  if (global) i += 2;
  if (i >= t.size() || !t[i].ident()) return std::nullopt;
  std::string first(t[i].ident()->to_string());
  if (contains(names.crates, first) && is_path_sep(t, i + 1)) {
    if (i + 3 < t.size() && t[i + 3].ident())
      return {{std::string(t[i + 3].ident()->to_string()), i + 4}};
    return std::nullopt;
  }
  if (global) return std::nullopt;
  if (const std::string* macro = imported(names, first)) return {{*macro, i + 1}};
  return std::nullopt;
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
void attribute(std::vector<TokenTree> contents, Span begin, Span end, const Names& names, Use proto,
               std::vector<Use>& out) {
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
    auto path = match_path(t, 0, names);
    if (!path) continue;
    auto [name, i] = *path;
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

// Whether the attribute whose contents begin at token `i` can be a use: it starts with a crate
// name, `::`, an imported macro or `cfg_attr`. Cheap, so that only those are made into trees.
bool may_be_use(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                size_t i, const Names& names) {
  if (is_sep(t, i)) return true;
  if (i >= t.size() || t[i].kind != lexer::Token::Ident) return false;
  std::string_view first = text_of(map, file, t[i]);
  return first == "cfg_attr" || contains(names.crates, first) || imported(names, first);
}

}  // namespace

std::vector<Use> find(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                      const Names& names) {
  std::vector<Use> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_punct(t, i, '#')) {
      size_t j = i + 1;
      if (is_punct(t, j, '!')) ++j;
      if (j < t.size() && t[j].kind == lexer::Token::Open && t[j].ch == '[' &&
          may_be_use(map, file, t, j + 1, names)) {
        size_t close = t[j].partner;
        Span pound = map.make_span(file, t[i].begin, t[i].end);
        TokenStream contents = lexer::to_trees(map, file, t, j + 1, close);
        Span group = map.make_span(file, t[j].begin, t[close].end);
        Use proto{Kind::Selector, {}, {}, {}, {}, uint32_t(i), uint32_t(close), false};
        attribute(std::vector<TokenTree>(contents.trees()), pound, group, names, std::move(proto),
                  out);
      }
      continue;
    }
    // A path to `cfg!`: the crate's path starts at an identifier or a `::` that does not
    // continue a longer path (nor follow `>` in `<T>::…`, nor a `.` of a method call).
    if (t[i].kind != lexer::Token::Ident && !is_sep(t, i)) continue;
    if (i >= 2 && is_sep(t, i - 2)) continue;
    if (is_sep(t, i) && i >= 1 &&
        (t[i - 1].kind == lexer::Token::Ident || is_punct(t, i - 1, '>'))) {
      continue;
    }
    size_t k = i;
    bool global = is_sep(t, k);
    if (global) k += 2;
    if (k >= t.size() || t[k].kind != lexer::Token::Ident) continue;
    std::string_view first = text_of(map, file, t[k]);
    size_t name = SIZE_MAX;
    if (contains(names.crates, first) && is_sep(t, k + 1)) {
      if (is_ident(map, file, t, k + 3, "cfg")) name = k + 3;
    } else if (!global && (i == 0 || !is_punct(t, i - 1, '.'))) {
      const std::string* macro = imported(names, first);
      if (macro != nullptr && *macro == "cfg") name = k;
    }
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
    out.push_back(
        Use{Kind::Cfg, "cfg", begin, end, std::move(args), uint32_t(i), uint32_t(close), false});
  }
  return out;
}

namespace {

// One use tree, `prefix` being the path before it: records what it binds to the crate.
void use_tree(const std::vector<TokenTree>& t, size_t& i, std::vector<std::string> prefix,
              Names& names) {
  auto is_tolvane = [&](const std::vector<std::string>& path) {
    return !path.empty() && contains(names.crates, path[0]);
  };
  if (is_path_sep(t, i)) i += 2;
  while (i < t.size()) {
    if (const Ident* id = t[i].ident()) {
      std::string seg(id->to_string());
      ++i;
      if (is_path_sep(t, i)) {
        prefix.push_back(seg);
        i += 2;
        continue;
      }
      std::string local = seg;
      if (i + 1 < t.size() && t[i].is_ident("as") && t[i + 1].ident()) {
        local = std::string(t[i + 1].ident()->to_string());
        i += 2;
      }
      if (seg == "self") {
        if (prefix.size() == 1 && is_tolvane(prefix) && local != "self" && local != "_") {
          names.crates.push_back(local);
        }
      } else if (prefix.empty() && contains(names.crates, seg)) {
        if (local != seg && local != "_" && !contains(names.crates, local)) {
          names.crates.push_back(local);
        }
      } else if (prefix.size() == 1 && is_tolvane(prefix)) {
        for (std::string_view m : kMacros) {
          if (seg == m && local != "_" && !imported(names, local)) {
            names.macros.emplace_back(local, seg);
          }
        }
      }
      return;
    }
    if (t[i].is_punct('*')) {
      ++i;
      if (prefix.size() == 1 && is_tolvane(prefix)) {
        for (std::string_view m : kMacros) {
          if (!imported(names, m)) names.macros.emplace_back(std::string(m), std::string(m));
        }
      }
      return;
    }
    if (const Group* g = t[i].group(); g && g->delimiter() == Delimiter::Brace) {
      ++i;
      std::vector<TokenTree> inner(g->stream().trees());
      size_t j = 0;
      while (j < inner.size()) {
        use_tree(inner, j, prefix, names);
        while (j < inner.size() && !inner[j].is_punct(',')) ++j;
        ++j;
      }
      return;
    }
    return;
  }
}

}  // namespace

void add_imports(lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
                 Names& names) {
  // Twice, so that a name bound by one declaration is seen in the others.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < t.size(); ++i) {
      bool use = is_ident(map, file, t, i, "use");
      bool extern_crate =
          is_ident(map, file, t, i, "extern") && is_ident(map, file, t, i + 1, "crate");
      if (!use && !extern_crate) continue;
      // The declaration runs to the next `;` at its own depth.
      size_t end = i + (use ? 1 : 2);
      while (end < t.size() && !is_punct(t, end, ';') && t[end].kind != lexer::Token::Close) {
        if (t[end].kind == lexer::Token::Open) end = t[end].partner;
        ++end;
      }
      if (end >= t.size() || !is_punct(t, end, ';')) continue;
      size_t from = i + (use ? 1 : 2);
      // Only declarations that can mention the crate are made into trees.
      bool mentions = false;
      for (size_t x = from; x < end && !mentions; ++x) {
        mentions =
            t[x].kind == lexer::Token::Ident && contains(names.crates, text_of(map, file, t[x]));
      }
      if (!mentions) continue;
      std::vector<TokenTree> trees(lexer::to_trees(map, file, t, from, end).trees());
      size_t j = 0;
      use_tree(trees, j, {}, names);
      i = end;
    }
  }
}

Reading read(const Use& use) {
  switch (use.kind) {
    case Kind::Selector:
      return Reading{expand::read_selector(StrView(use.name), use.args)};
    case Kind::Attr: {
      Result<Args> args = attr::parse(use.args);
      if (!args.ok()) return Reading{args.take_error()};
      bool inserts_const = args.value().action.kind == AttrAction::Kind::InsertConst;
      return Reading{std::move(args.value().selector), inserts_const};
    }
    case Kind::Cfg:
      return Reading{expand::read_cfg_input(use.args)};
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
