#include "tools/edits.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "tools/extent.h"
#include "tools/file.h"
#include "tools/tokens.h"

namespace tolvane::edits {

namespace fs = std::filesystem;

namespace {

using lexer::Token;

// Offsets of the lexer's normalised text (no byte-order mark, CRLF as LF) in the original bytes.
class Offsets {
 public:
  explicit Offsets(std::string_view original) {
    if (original.substr(0, 3) == "\xEF\xBB\xBF") {
      bom_ = 3;
      original.remove_prefix(3);
    }
    size_t norm = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      if (original[i] == '\r' && i + 1 < original.size() && original[i + 1] == '\n') {
        crlf_.push_back(norm);
        continue;
      }
      ++norm;
    }
  }
  // A position just before normalised byte `q`: a CR that the lexer dropped before the LF at `q`
  // stays after it.
  size_t original(size_t q) const {
    return bom_ + q + size_t(std::lower_bound(crlf_.begin(), crlf_.end(), q) - crlf_.begin());
  }
  // Whether the LF at normalised byte `q` ends a CRLF.
  bool crlf_at(size_t q) const { return std::binary_search(crlf_.begin(), crlf_.end(), q); }

 private:
  size_t bom_ = 0;
  // The normalised offsets of the LFs that were CRLFs.
  std::vector<size_t> crlf_;
};

using tokens::is_ident;
using tokens::is_punct;
using tokens::text_of;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Whether [begin, end) of `s` holds only whitespace.
bool only_space(std::string_view s, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    if (!blank(s[i]) && s[i] != '\n') return false;
  }
  return true;
}

// [begin, end) of the normalised text (whose tokens are `t`) grown as someone who keeps the file
// as rustfmt writes it would take it out: with a `//` comment that ends its line; to whole lines
// when nothing else stands on them, of the blank lines that then meet one staying, none after an
// opening brace or at the start of the file, none before a closing brace or at its end; to the
// inside of the braces around it when nothing else is left there (`{}`), and to the whole of a
// macro body's repetition (`$( … )*`) that would be left empty; else over the blanks that follow
// it, and those before it when it ends its line.
std::pair<size_t, size_t> removal(std::string_view s, const std::vector<Token>& t, size_t begin,
                                  size_t end) {
  auto first_from = [&](size_t at) {
    return size_t(std::lower_bound(t.begin(), t.end(), at,
                                   [](const Token& tok, size_t x) { return tok.begin < x; }) -
                  t.begin());
  };
  auto punct = [&](size_t i, char c) {
    return i < t.size() && t[i].kind == Token::Punct && t[i].ch == c;
  };
  auto repeats = [&](size_t i) { return punct(i, '*') || punct(i, '+') || punct(i, '?'); };
  size_t line;
  size_t after;
  size_t next;
  size_t k;
  for (;;) {
    line = begin;
    while (line > 0 && blank(s[line - 1])) --line;
    after = end;
    while (after < s.size() && blank(s[after])) ++after;
    // A doc comment is a token and stays.
    next = first_from(after);
    if (s.substr(after, 2) == "//" && (next == t.size() || t[next].begin != after)) {
      after = std::min(s.find('\n', after), s.size());
    }
    // The tokens around: the last before `line` and the first from `after` on.
    k = first_from(line);
    if (k == 0 || next == t.size() || t[next].kind != Token::Close || t[next].partner != k - 1 ||
        !only_space(s, t[k - 1].end, line) || !only_space(s, after, t[next].begin)) {
      break;
    }
    if (t[next].ch == '}') return {t[k - 1].end, t[next].begin};
    if (t[next].ch != ')' || !punct(k - 2, '$')) break;
    // `$( … )`, its separator and its operator.
    size_t op = next + 1;
    if (!repeats(op) && op + 1 < t.size() && t[op].kind != Token::Open &&
        t[op].kind != Token::Close && repeats(op + 1)) {
      ++op;
    }
    if (!repeats(op)) break;
    begin = t[k - 2].begin;
    end = t[op].end;
  }
  const Token* prev = k > 0 ? &t[k - 1] : nullptr;
  const Token* following = next < t.size() ? &t[next] : nullptr;
  const bool after_open = prev != nullptr && prev->kind == Token::Open && prev->ch == '{' &&
                          only_space(s, prev->end, line);
  const bool before_close = following != nullptr && following->kind == Token::Close &&
                            following->ch == '}' && only_space(s, after, following->begin);
  bool starts_line = line == 0 || s[line - 1] == '\n';
  bool ends_line = after == s.size() || s[after] == '\n';
  if (!ends_line) return {begin, after};
  if (!starts_line) return {line, after};
  end = after < s.size() ? after + 1 : after;
  // Whole lines.
  auto blank_line_at = [&](size_t i) {
    while (i < s.size() && blank(s[i])) ++i;
    return i < s.size() && s[i] == '\n' ? std::optional<size_t>(i + 1) : std::nullopt;
  };
  // The start of the blank line that ends just before line start `i`.
  auto blank_before = [&](size_t i) -> std::optional<size_t> {
    if (i == 0) return std::nullopt;
    size_t j = i - 1;
    while (j > 0 && blank(s[j - 1])) --j;
    return j == 0 || s[j - 1] == '\n' ? std::optional<size_t>(j) : std::nullopt;
  };
  const bool opens = prev == nullptr ? only_space(s, 0, line) : after_open;
  const bool closes = following == nullptr ? only_space(s, end, s.size()) : before_close;
  if (opens || closes) {
    while (auto j = blank_before(line)) line = *j;
    while (auto n = blank_line_at(end)) end = *n;
  } else if (blank_before(line)) {
    if (auto n = blank_line_at(end)) end = *n;
  }
  return {line, end};
}

// Whether a `use` declaration is one whose names can be taken out here: `use path;`,
// `use path as name;` or `use path::{a, b as c};` with plain paths inside the braces, none of
// them visible elsewhere.
bool removable(const imports::UseDecl& d) {
  if (d.visible || d.extern_crate || !d.complete || d.leaves.empty()) return false;
  if (d.braces != UINT32_MAX) return true;
  return d.leaves.size() == 1 && !d.leaves[0].glob && d.leaves[0].first == d.use + 1;
}

// The edits that take out the imports of `names` once `removed` is gone: only where the name
// is bound by one `use` of the file and no other token of the file is that name, but for a word
// of a selector, and a name in a path from a crate (`tolvane::since` names no import) or from
// the crate root (`::since`);
// where a module in a file of its own is declared below the `use`, only when no other file of
// the package has the name either, and never when that module's file is given by `#[path]` (it
// may lie outside). Of a list in braces left with one name other than `self`, the braces go,
// as rustfmt writes it.
void unused_imports(std::string_view s, const std::vector<Token>& t, const extent::Map& grammar,
                    const Context& context, const std::vector<std::string_view>& names,
                    const std::vector<Edit>& removed, std::vector<Edit>& deletions,
                    std::vector<Edit>& replacements) {
  const std::vector<std::string>& crates = context.crates;
  const std::function<bool(std::string_view)>& named_elsewhere = context.named_elsewhere;
  const std::vector<imports::UseDecl> all = imports::use_declarations(s, t, grammar.grammar());
  std::vector<const imports::UseDecl*> decls;
  for (const imports::UseDecl& d : all) {
    if (removable(d)) decls.push_back(&d);
  }
  std::vector<uint32_t> modules;
  bool path_module = false;
  // The inline modules' bodies, which the imports around them do not reach (but through
  // `use super::*;`), and the macros' bodies, whose names resolve where the macro is called.
  struct Body {
    uint32_t open;
    uint32_t close;
    bool super_glob;
  };
  std::vector<Body> inline_modules;
  std::vector<std::pair<uint32_t, uint32_t>> macro_bodies;
  // The `mod name;` and `mod name { … }` items and the macros, as the grammar reads them, with
  // their attributes.
  for (const extent::Element& e : grammar.elements()) {
    if (e.kind != extent::Kind::Item || !e.certain) continue;
    uint32_t k = e.start;
    const bool pub = is_ident(s, t, k, "pub");
    if (pub) ++k;
    if (pub && k < t.size() && t[k].kind == Token::Open && t[k].ch == '(') k = t[k].partner + 1;
    if (is_ident(s, t, k, "mod") && k + 2 < t.size() && t[k + 1].kind == Token::Ident &&
        is_punct(t, k + 2, ';')) {
      modules.push_back(k);
      for (uint32_t a = e.first; a < e.start; ++a) {
        path_module = path_module || is_ident(s, t, a, "path");
      }
    } else if (is_ident(s, t, k, "mod") && k + 2 < t.size() && t[k + 2].kind == Token::Open) {
      inline_modules.push_back({k + 2, t[k + 2].partner, false});
    } else if (is_ident(s, t, k, "macro_rules") || is_ident(s, t, k, "macro")) {
      macro_bodies.emplace_back(k, e.last);
    }
  }
  // `use super::*;` in a module's body (or a block in it) brings the parent's names in.
  std::sort(inline_modules.begin(), inline_modules.end(),
            [](const Body& x, const Body& y) { return x.open < y.open; });
  std::vector<uint32_t> bound;
  {
    // The modules around the declaration, innermost last, the declarations coming in order.
    std::vector<Body*> open;
    size_t next_module = 0;
    for (const imports::UseDecl& d : all) {
      while (next_module < inline_modules.size() && inline_modules[next_module].open < d.use) {
        Body& m = inline_modules[next_module++];
        while (!open.empty() && open.back()->close < m.open) open.pop_back();
        open.push_back(&m);
      }
      while (!open.empty() && open.back()->close < d.use) open.pop_back();
      for (const imports::UseLeaf& l : d.leaves) {
        bound.push_back(l.last);
        if (l.glob && l.prefix.size() == 1 && l.prefix[0] == "super" && !open.empty()) {
          open.back()->super_glob = true;
        }
      }
    }
  }
  std::sort(bound.begin(), bound.end());
  std::sort(modules.begin(), modules.end());
  std::sort(macro_bodies.begin(), macro_bodies.end());
  std::vector<std::pair<size_t, size_t>> selectors = context.selectors;
  std::sort(selectors.begin(), selectors.end());
  std::vector<Edit> gone_edits = removed;
  std::sort(gone_edits.begin(), gone_edits.end(),
            [](const Edit& x, const Edit& y) { return x.begin < y.begin; });
  // Whether the token lies in one of the sorted, disjoint ranges.
  auto within = [](const auto& ranges, const Token& tok, auto begin_of, auto end_of) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), tok.begin,
                               [&](size_t x, const auto& r) { return x < begin_of(r); });
    return it != ranges.begin() && tok.end <= end_of(*std::prev(it));
  };
  auto in_removed = [&](const Token& tok) {
    return within(
        gone_edits, tok, [](const Edit& e) { return e.begin; },
        [](const Edit& e) { return e.end; });
  };
  auto in_selector = [&](const Token& tok) {
    return within(
        selectors, tok, [](const std::pair<size_t, size_t>& r) { return r.first; },
        [](const std::pair<size_t, size_t>& r) { return r.second; });
  };
  // Whether the identifier at `i` is the last segment of a path that cannot reach an import of
  // this file: one from a crate or from the crate root.
  const Vec<syntax::Token>& view = grammar.tokens();
  auto in_foreign_path = [&](uint32_t i) {
    const uint32_t p = grammar::path_start(view, i);
    if (view[p].kind == syntax::Kind::Punct) return view[p].ch == ':';
    return std::find(crates.begin(), crates.end(), text_of(s, t[p])) != crates.end();
  };
  std::vector<std::vector<bool>> gone(decls.size());
  for (size_t i = 0; i < decls.size(); ++i) gone[i].assign(decls[i]->leaves.size(), false);
  for (std::string_view name : names) {
    // The tokens that may name an import `name`: in a path through a module or in a macro's body
    // from anywhere (a macro's names resolve where it is called), else where each sees from.
    bool anywhere = false;
    std::vector<std::pair<uint32_t, int64_t>> bare;
    // The modules around the current token, innermost last, each with the outermost group whose
    // imports a token in it sees (the file: -1): its own body, or what its parent's sees when it
    // imports the parent's names by glob.
    std::vector<std::pair<const Body*, int64_t>> around;
    size_t next_module = 0;
    // The macros' bodies that begin before the current token, and the furthest any reaches.
    size_t next_macro = 0;
    uint32_t macro_reach = 0;
    for (uint32_t i = 0; i < t.size() && !anywhere; ++i) {
      while (!around.empty() && around.back().first->close < i) around.pop_back();
      while (next_module < inline_modules.size() && inline_modules[next_module].open < i) {
        const Body& m = inline_modules[next_module++];
        while (!around.empty() && around.back().first->close < m.open) around.pop_back();
        const int64_t parent = around.empty() ? -1 : around.back().second;
        around.emplace_back(&m, m.super_glob ? parent : int64_t(m.open));
      }
      while (!around.empty() && around.back().first->close < i) around.pop_back();
      if (t[i].kind != Token::Ident || text_of(s, t[i]) != name || in_removed(t[i]) ||
          in_selector(t[i]) || std::binary_search(bound.begin(), bound.end(), i)) {
        continue;
      }
      if (grammar::path_start(view, i) < i) {
        anywhere = !in_foreign_path(i);
        continue;
      }
      while (next_macro < macro_bodies.size() && macro_bodies[next_macro].first < i) {
        macro_reach = std::max(macro_reach, macro_bodies[next_macro++].second);
      }
      anywhere = macro_reach > i;
      bare.emplace_back(i, around.empty() ? -1 : around.back().second);
    }
    if (anywhere) continue;
    for (size_t di = 0; di < decls.size(); ++di) {
      const imports::UseDecl& d = *decls[di];
      // Where the `use` is seen: the group that holds it, to that group's end, from the tokens
      // there that see that far out.
      const uint32_t group = grammar.group_of(d.first);
      const uint32_t scope_begin = group == UINT32_MAX ? 0 : group;
      const uint32_t scope_end = group == UINT32_MAX ? uint32_t(t.size()) : t[group].partner;
      const int64_t outer = group == UINT32_MAX ? -1 : int64_t(group);
      for (size_t li = 0; li < d.leaves.size(); ++li) {
        if (d.leaves[li].name != name) continue;
        bool named = false;
        auto it = std::lower_bound(
            bare.begin(), bare.end(), scope_begin,
            [](const std::pair<uint32_t, int64_t>& c, uint32_t x) { return c.first < x; });
        for (; it != bare.end() && it->first < scope_end && !named; ++it) {
          named = it->second <= outer;
        }
        if (named) continue;
        auto m = std::lower_bound(modules.begin(), modules.end(), scope_begin);
        const bool below = m != modules.end() && *m < scope_end;
        if (below && (path_module || !named_elsewhere || named_elsewhere(name))) continue;
        gone[di][li] = true;
      }
    }
  }
  for (size_t i = 0; i < decls.size(); ++i) {
    const imports::UseDecl& d = *decls[i];
    const std::vector<imports::UseLeaf>& leaves = d.leaves;
    const std::vector<bool>& g = gone[i];
    size_t n = size_t(std::count(g.begin(), g.end(), true));
    if (n == 0) continue;
    if (n == g.size()) {
      deletions.push_back({t[d.first].begin, t[d.semi].end, {}});
      continue;
    }
    if (n + 1 == g.size()) {
      // One name left: `use a::b;`, but `use a::{self};` keeps its braces.
      const imports::UseLeaf& kept =
          leaves[size_t(std::find(g.begin(), g.end(), false) - g.begin())];
      if (kept.segment != "self") {
        replacements.push_back(
            {t[d.braces].begin, t[t[d.braces].partner].end,
             std::string(s.substr(t[kept.first].begin, t[kept.last].end - t[kept.first].begin))});
        continue;
      }
    }
    // Runs of names that go, each with the comma after it, or, at the end of the list, the
    // comma before it.
    for (size_t l = 0; l < g.size();) {
      if (!g[l]) {
        ++l;
        continue;
      }
      size_t r = l;
      while (r + 1 < g.size() && g[r + 1]) ++r;
      if (r + 1 < g.size()) {
        deletions.push_back({t[leaves[l].first].begin, t[leaves[r + 1].first].begin, {}});
      } else {
        deletions.push_back({t[leaves[l - 1].last].end, t[leaves[r].last].end, {}});
      }
      l = r + 1;
    }
  }
}

}  // namespace

Plan plan(const lexer::SourceMap& map, uint32_t file, const std::vector<lexer::Token>& t,
          std::string_view original, const std::vector<Constant>& constants,
          const Context& context) {
  Plan result;
  std::string_view s = map.file(file).text;
  Offsets offsets(original);
  extent::Map grammar(s, t);
  // In normalised offsets: what goes (grown to whole lines below) and what is replaced.
  std::vector<Edit> deletions;
  std::vector<Edit> replacements;
  // The names by which removed uses reached the plug-in, whose imports may then go.
  std::vector<std::string_view> names;
  auto where = [&](const uses::Use& u) {
    const lexer::Location* at = map.find(u.begin);
    return at ? std::to_string(at->line) + ":" + std::to_string(at->column) : std::string("?");
  };
  auto skip = [&](const uses::Use& u, const char* why) {
    result.skipped.push_back(where(u) + ": " + why + ", left for a hand edit");
  };
  auto done = [&](const uses::Use& u) {
    ++result.gates;
    size_t p = u.kind == uses::Kind::Cfg ? u.first : u.first + 2;
    if (p < t.size() && t[p].kind == Token::Ident) names.push_back(text_of(s, t[p]));
  };
  for (const Constant& c : constants) {
    const uses::Use& u = c.use;
    if (u.in_cfg_attr) {
      skip(u, "inside `cfg_attr`");
      continue;
    }
    if (grammar.place_of(u.first) == extent::Place::Matcher) {
      skip(u, "in the pattern of a `macro_rules!` rule");
      continue;
    }
    // What a macro call's arguments hold is that macro's to read: a rule that matches
    // `#[$m:meta] $i:item` needs the attribute there, whatever it becomes.
    if (grammar.place_of(u.first) == extent::Place::MacroArguments) {
      skip(u, "inside a macro call's arguments");
      continue;
    }
    size_t begin = t[u.first].begin;
    size_t end = t[u.last].end;
    if (u.kind == uses::Kind::Cfg) {
      replacements.push_back({begin, end, c.always ? "true" : "false"});
      done(u);
      continue;
    }
    if (is_punct(t, u.first + 1, '!')) {
      skip(u, "an inner attribute");
      continue;
    }
    const extent::Element* element = grammar.element_at(u.first);
    if (u.kind == uses::Kind::Selector && !c.always) {
      if (element == nullptr) {
        skip(u, "the end of the code it gates is not certain");
        continue;
      }
      deletions.push_back({t[element->first].begin, t[element->last].end, {}});
      done(u);
      continue;
    }
    if (u.kind == uses::Kind::Attr && c.always && !c.inserts_const) {
      // `attr(<selector>, a, b)` becomes `#[a]` and `#[b]`, one per line when the attribute
      // stood on a line of its own.
      std::vector<TokenTree> args(u.args.trees());
      std::vector<std::string> attrs;
      size_t i = 0;
      while (i < args.size() && !args[i].is_punct(',')) ++i;
      while (i < args.size()) {
        size_t from = ++i;
        while (i < args.size() && !args[i].is_punct(',')) ++i;
        if (from == i) continue;
        const lexer::Location* b = map.find(args[from].span());
        const lexer::Location* e = map.find(args[i - 1].span());
        if (b == nullptr || e == nullptr) continue;
        attrs.push_back("#[" + std::string(s.substr(b->begin, e->end - b->begin)) + "]");
      }
      size_t line = begin;
      while (line > 0 && blank(s[line - 1])) --line;
      size_t after = end;
      while (after < s.size() && blank(s[after])) ++after;
      std::string sep = " ";
      if ((line == 0 || s[line - 1] == '\n') && (after == s.size() || s[after] == '\n')) {
        sep = (after < s.size() && offsets.crlf_at(after) ? "\r\n" : "\n") +
              std::string(s.substr(line, begin - line));
      }
      std::string text;
      for (const std::string& a : attrs) text += (text.empty() ? "" : sep) + a;
      if (text.empty()) {
        deletions.push_back({begin, end, {}});
      } else {
        replacements.push_back({begin, end, text});
      }
      done(u);
      continue;
    }
    if (u.kind == uses::Kind::Attr && c.always && c.inserts_const) {
      // `const` goes before the qualifiers that directly precede the first `fn`.
      if (element == nullptr || element->kind != extent::Kind::Item) {
        skip(u, "the end of the function is not certain");
        continue;
      }
      const Vec<syntax::Token>& view = grammar.tokens();
      const uint32_t fn = grammar::fn_keyword(view, element->start, element->last);
      if (fn > element->last) {
        skip(u, "no function found");
        continue;
      }
      const uint32_t k = grammar::const_position(view, element->start, fn);
      replacements.push_back({t[k].begin, t[k].begin, "const "});
    }
    // The attribute goes, the code stays.
    deletions.push_back({begin, end, {}});
    done(u);
  }
  std::vector<Edit> removed = deletions;
  removed.insert(removed.end(), replacements.begin(), replacements.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  unused_imports(s, t, grammar, context, names, removed, deletions, replacements);

  // Deletions that overlap, or that only whitespace separates, are one: then the whole lines
  // they leave empty go at once, and of the blank lines that meet, one stays.
  std::sort(deletions.begin(), deletions.end(),
            [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::vector<Edit> merged;
  for (Edit& e : deletions) {
    if (!merged.empty() &&
        (e.begin <= merged.back().end || only_space(s, merged.back().end, e.begin))) {
      merged.back().end = std::max(merged.back().end, e.end);
    } else {
      merged.push_back(std::move(e));
    }
  }
  for (Edit& e : merged) std::tie(e.begin, e.end) = removal(s, t, e.begin, e.end);
  // Removals that grew into each other (around a repetition left empty) are one.
  std::sort(merged.begin(), merged.end(),
            [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::vector<Edit> grown;
  for (Edit& e : merged) {
    if (!grown.empty() && e.begin < grown.back().end) {
      grown.back().end = std::max(grown.back().end, e.end);
    } else {
      grown.push_back(std::move(e));
    }
  }
  merged = std::move(grown);
  // A replacement inside a deletion goes with it.
  const size_t deletions_made = merged.size();
  for (Edit& r : replacements) {
    auto it = std::upper_bound(merged.begin(), merged.begin() + long(deletions_made), r.begin,
                               [](size_t x, const Edit& d) { return x < d.begin; });
    bool swallowed = false;
    if (it != merged.begin()) {
      const Edit& d = *std::prev(it);
      swallowed = r.begin >= d.begin && r.end <= d.end &&
                  !(r.begin == r.end && (r.begin == d.begin || r.begin == d.end));
    }
    if (!swallowed) merged.push_back(std::move(r));
  }
  std::sort(merged.begin(), merged.end(), [](const Edit& a, const Edit& b) {
    return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
  });
  for (size_t i = 1; i < merged.size(); ++i) {
    if (merged[i].begin < merged[i - 1].end) {
      result.error = "two edits overlap at byte " + std::to_string(merged[i].begin) +
                     "; nothing of the file is changed";
      result.edits.clear();
      return result;
    }
  }
  for (Edit& e : merged) {
    e.begin = offsets.original(e.begin);
    e.end = offsets.original(e.end);
  }
  result.edits = std::move(merged);
  return result;
}

bool has_name(const fs::path& path, lexer::Edition edition, std::string_view name,
              const std::vector<std::string>& crates) {
  std::optional<std::string> text = file::read_regular(path);
  if (!text) return true;
  lexer::SourceMap map;
  uint32_t id = map.add_file(path.string(), *text);
  Result<std::vector<Token>> tokens = lexer::lex_tokens(map, id, edition);
  if (!tokens.ok()) return true;
  std::string_view s = map.file(id).text;
  const std::vector<Token>& t = tokens.value();
  const Vec<syntax::Token> view = extent::view(s, t);
  for (uint32_t i = 0; i < t.size(); ++i) {
    if (t[i].kind != Token::Ident || text_of(s, t[i]) != name) continue;
    const uint32_t p = grammar::path_start(view, i);
    const bool foreign =
        p < i && (view[p].kind == syntax::Kind::Punct
                      ? view[p].ch == ':'
                      : std::find(crates.begin(), crates.end(), text_of(s, t[p])) != crates.end());
    if (!foreign) return true;
  }
  return false;
}

}  // namespace tolvane::edits
