#include "tools/uses.h"

#include <string_view>
#include <utility>

#include "src/attr.h"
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

bool is_path_sep(const std::vector<TokenTree>& t, size_t i) {
  return i + 1 < t.size() && t[i].is_punct(':') && t[i].punct()->spacing() == Spacing::Joint &&
         t[i + 1].is_punct(':');
}

// The index just after `tolvane ::` starting at `i` (itself after an optional leading `::`).
std::optional<size_t> match_crate(const std::vector<TokenTree>& t, size_t i) {
  if (is_path_sep(t, i)) i += 2;
  if (i < t.size() && t[i].is_ident("tolvane") && is_path_sep(t, i + 1)) return i + 3;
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
void attribute(std::vector<TokenTree> contents, Span begin, Span end, std::vector<Use>& out) {
  struct Work {
    std::vector<TokenTree> trees;
    Span begin;
    Span end;
  };
  std::vector<Work> work{{std::move(contents), begin, end}};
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
        work.push_back({std::move(pieces[i]), b, e});
      }
      continue;
    }
    std::optional<size_t> i = match_crate(t, 0);
    if (!i || *i >= t.size() || !t[*i].ident()) continue;
    bool known;
    Kind kind = attribute_kind(std::string_view(t[*i].ident()->to_string()), &known);
    if (!known) continue;
    TokenStream args;
    if (*i + 1 == t.size() - 1) {
      const Group* g = t[*i + 1].group();
      if (g == nullptr || g->delimiter() == Delimiter::None) continue;
      args = g->stream();
    } else if (*i + 1 != t.size()) {
      continue;
    }
    if (contains_dollar(args)) continue;
    out.push_back(
        Use{kind, std::string(t[*i].ident()->to_string()), w.begin, w.end, std::move(args)});
  }
}

// A `tolvane::cfg!(…)` whose path starts at `start`, not continuing a longer path.
bool cfg_at(const std::vector<TokenTree>& t, size_t start, std::vector<Use>& out) {
  if (start >= 2 && is_path_sep(t, start - 2)) return false;
  if (is_path_sep(t, start) && start >= 1 && (t[start - 1].ident() || t[start - 1].is_punct('>'))) {
    return false;
  }
  std::optional<size_t> i = match_crate(t, start);
  if (!i || *i + 2 >= t.size() || !t[*i].is_ident("cfg") || !t[*i + 1].is_punct('!')) {
    return false;
  }
  const Group* g = t[*i + 2].group();
  if (g == nullptr || g->delimiter() == Delimiter::None || contains_dollar(g->stream())) {
    return false;
  }
  out.push_back(Use{Kind::Cfg, "cfg", t[start].span(), g->span(), g->stream()});
  return true;
}

}  // namespace

std::vector<Use> find(const TokenStream& stream) {
  std::vector<Use> out;
  struct Frame {
    std::vector<TokenTree> trees;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::vector<TokenTree>(stream.trees())});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.trees.size()) {
      stack.pop_back();
      continue;
    }
    size_t i = f.next++;
    const std::vector<TokenTree>& t = f.trees;
    if (t[i].is_punct('#')) {
      size_t j = i + 1;
      if (j < t.size() && t[j].is_punct('!')) ++j;
      if (j < t.size() && t[j].is_group(Delimiter::Bracket)) {
        attribute(std::vector<TokenTree>(t[j].group()->stream().trees()), t[i].span(), t[j].span(),
                  out);
      }
    } else if (t[i].is_ident("tolvane") || is_path_sep(t, i)) {
      cfg_at(t, i, out);
    }
    if (const Group* g = t[i].group()) {
      TokenStream inner = g->stream();
      stack.push_back(Frame{std::vector<TokenTree>(inner.trees())});
    }
  }
  return out;
}

Reading read(const Use& use) {
  switch (use.kind) {
    case Kind::Selector: {
      TokenStream selector(Ident(StrView(use.name), Span::call_site()));
      if (!use.args.is_empty()) selector.push(Group(Delimiter::Parenthesis, use.args));
      IterImpl iter(std::move(selector));
      Result<Expr> e = expr::parse(iter);
      if (!e.ok()) return Reading{std::move(e)};
      Status end = token::parse_end(iter);
      if (!end.ok()) return Reading{end.take_error()};
      return Reading{std::move(e)};
    }
    case Kind::Attr: {
      Result<Args> args = attr::parse(use.args);
      if (!args.ok()) return Reading{args.take_error()};
      bool inserts_const = args.value().action.kind == AttrAction::Kind::InsertConst;
      return Reading{std::move(args.value().selector), inserts_const};
    }
    case Kind::Cfg: {
      IterImpl iter(use.args);
      Result<Expr> e = expr::parse(iter);
      if (!e.ok()) return Reading{std::move(e)};
      Status end = token::parse_end(iter);
      if (!end.ok()) return Reading{end.take_error()};
      return Reading{std::move(e)};
    }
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
