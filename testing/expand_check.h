// The properties every expansion must have, checked on one fuzz input.
//
// An input is three parts of text (see token_text.h for how text becomes tokens):
//   line 1: the compiler version to evaluate against, as `rustc --version` would print it
//           without the leading `rustc ` (`1.85.0`, `1.96.0-beta.3`, `1.97.0-nightly 2025-05-20`,
//           `1.97.0-dev`); anything unreadable is turned into some version by hashing it;
//   line 2: the arguments of the attribute macros, and the input of `cfg!`;
//   the rest: the annotated item.
// Every entry point of the registration table runs on it. Their outputs are checked against
// what the expansion rules allow, often by recomputing the expected output from the outputs of
// other entry points, so that a wrong expansion is a finding even when nothing crashes.
//
// Header-only so that the unit tests can replay fuzz findings through the same checks.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/token_stream.h"
#include "src/gated.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/statement.h"
#include "src/version.h"
#include "src/version_text.h"
#include "testing/token_text.h"

namespace tolvane::fuzz {

// The example date every check gives the entry points, which their date messages then show.
inline const time::Today kToday = time::Today::fixed(Date{2025, 2, 25});

struct Input {
  Version version;
  TokenStream args;
  TokenStream item;
};

// Some version for any text: a readable one as written, anything else spread over all fields,
// including channel dates that are no real calendar date.
inline Version version_from_text(std::string_view line) {
  std::string_view words = line;
  std::string_view first = words.substr(0, words.find(' '));
  std::optional<Date> date;
  if (first.size() < words.size())
    date = std::optional<Date>(version::parse_iso_date(StrView(words.substr(first.size() + 1))));
  if (std::optional<Version> v = std::optional<Version>(version::parse_rustc_version(
          StrView("rustc " + std::string(first)), Optional<Date>(date)))) {
    return *v;
  }
  uint64_t h = 1469598103934665603ull;
  for (char c : line) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  Version v;
  v.minor = static_cast<uint16_t>(h % 4 == 0 ? h >> 48 : (h >> 48) % 200);
  v.patch = static_cast<uint16_t>((h >> 8) % 8);
  Date d{static_cast<uint16_t>(1990 + (h >> 16) % 40), static_cast<uint8_t>((h >> 24) % 14),
         static_cast<uint8_t>((h >> 32) % 33)};
  switch ((h >> 40) % 4) {
    case 0:
      v.channel = Channel::stable();
      break;
    case 1:
      v.channel = Channel::beta();
      break;
    case 2:
      v.channel = Channel::nightly(d);
      break;
    default:
      v.channel = Channel::dev();
      break;
  }
  return v;
}

inline Input decode(std::string_view data) {
  size_t first = data.find('\n');
  std::string_view header = data.substr(0, first);
  std::string_view rest =
      first == std::string_view::npos ? std::string_view() : data.substr(first + 1);
  size_t second = rest.find('\n');
  std::string_view args = rest.substr(0, second);
  std::string_view item =
      second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);
  SpanCounter spans;
  Input in;
  in.version = version_from_text(header);
  in.args = lex(args, spans);
  in.item = lex(item, spans);
  return in;
}

// The three trees of a `compile_error!` invocation, read back.
struct CompileError {
  std::string literal;
  Span begin;
  Span end;
};

// The invocation `out` is, if it is exactly `compile_error` `!` `{ "<message>" }`.
inline std::optional<CompileError> as_compile_error(const TokenStream& out) {
  std::vector<TokenTree> t(out.trees());
  if (t.size() != 3 || !t[0].is_ident("compile_error") || !t[1].is_punct('!') ||
      t[1].punct()->spacing() != Spacing::Alone || !t[2].is_group(Delimiter::Brace)) {
    return std::nullopt;
  }
  std::vector<TokenTree> body(t[2].group()->stream().trees());
  if (body.size() != 1 || body[0].literal() == nullptr) return std::nullopt;
  std::string lit(body[0].literal()->to_string());
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::nullopt;
  if (t[1].span() != t[0].span() || body[0].span() != t[2].span()) return std::nullopt;
  return CompileError{lit, t[0].span(), t[2].span()};
}

// A dump short enough for a report.
inline std::string shown(const TokenStream& s) {
  std::string d(dump(s, true));
  return d.size() <= 400 ? d : d.substr(0, 400) + " ...";
}

// The literal `Literal::string` makes of a message the core may raise.
inline std::string message_literal(std::string_view msg) {
  return std::string(Literal::string(StrView(msg)).to_string());
}

// Whether `literal` is one of the messages the expansions raise. The readers' "expected
// literal" and anything unforeseen are not.
inline bool is_known_message(const std::string& literal) {
  static const char* const kExact[] = {
      "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`",
      "unexpected token",
      "expected `(`",
      "expected `(` after `since`",
      "expected `(` after `before`",
      "expected `(` after `not`",
      "expected `(` after `any`",
      "expected `(` after `all`",
      "expected `,`",
      "expected rustc release number, like 1.31",
      "expected nightly date, like 2025-02-25",
      "expected rustc release number like 1.85, or nightly date like 2025-02-25",
      "selector nested too deeply",
      "expected one or more attrs",
      "only allowed on a fn item",
      "expected `(` after `attr`",
      gated::kLoneExpression,
      gated::kOperatorStatement,
      gated::kConstInCfgAttr,
      gated::kBadPrefix,
      gated::kOperatorElement,
      gated::kWherePredicate,
      gated::kSelectorAsPrefix,
  };
  static const std::vector<std::string> kQuoted = [] {
    std::vector<std::string> q;
    for (const char* m : kExact) q.push_back(message_literal(m));
    return q;
  }();
  for (const std::string& q : kQuoted) {
    if (literal == q) return true;
  }
  return false;
}

inline TokenStream lint_prefix() {
  TokenStream path(Ident("clippy", Span::call_site()));
  path.push(Punct(':', Spacing::Joint));
  path.push(Punct(':', Spacing::Alone));
  path.push(Ident("incompatible_msrv", Span::call_site()));
  TokenStream allow(Ident("allow", Span::call_site()));
  allow.push(Group(Delimiter::Parenthesis, std::move(path)));
  TokenStream out(Punct('#', Spacing::Alone));
  out.push(Group(Delimiter::Bracket, std::move(allow)));
  return out;
}

inline TokenStream with_prefix(const TokenStream& item) {
  TokenStream out = lint_prefix();
  out.extend(item);
  return out;
}

// What an expansion is expected to be: an error (its message and spans), or a stream.
struct Expected {
  std::optional<CompileError> error;
  TokenStream stream;

  static Expected fail(std::string_view msg, Span begin, Span end) {
    return Expected{CompileError{message_literal(msg), begin, end}, {}};
  }
  static Expected fail_at(std::string_view msg, Span at) { return fail(msg, at, at); }
  static Expected ok(TokenStream s) { return Expected{std::nullopt, std::move(s)}; }
};

// "" when `out` is what `want` describes, else what differs.
inline std::string compare(const TokenStream& out, const Expected& want) {
  if (want.error) {
    std::optional<CompileError> got = as_compile_error(out);
    if (!got) return "expected the error " + want.error->literal + ", got " + shown(out);
    if (got->literal != want.error->literal || got->begin != want.error->begin ||
        got->end != want.error->end) {
      return "expected the error " + want.error->literal + " @" +
             std::to_string(want.error->begin.id) + ".." + std::to_string(want.error->end.id) +
             ", got " + shown(out);
    }
    return "";
  }
  if (!same_stream(out, want.stream)) {
    return "expected " + shown(want.stream) + ", got " + shown(out);
  }
  return "";
}

// The selector's value, or its error, as `cfg!` decides it.
struct Decision {
  std::optional<bool> value;
  std::optional<CompileError> error;
};

// "" or the reason `out` is no well-formed output of `cfg!`.
inline std::string read_cfg(const TokenStream& out, Decision& d) {
  if (std::optional<CompileError> e = as_compile_error(out)) {
    if (!is_known_message(e->literal)) return "unknown message " + e->literal;
    d.error = e;
    return "";
  }
  std::vector<TokenTree> t(out.trees());
  if (t.size() == 1 && t[0].span() == Span::call_site() &&
      (t[0].is_ident("true") || t[0].is_ident("false"))) {
    d.value = t[0].is_ident("true");
    return "";
  }
  return "cfg! gave " + shown(out);
}

inline TokenStream from_trees(const std::vector<TokenTree>& trees, size_t begin, size_t end) {
  TokenStream s;
  for (size_t i = begin; i < end; ++i) s.push(trees[i]);
  return s;
}

// What a selector or `attr` expanded to, seen through the note that a gate on a statement or an
// expression gets: `out` itself on an item; on a `let`, the trees after the note in front; on an
// expression, the statement before the note that ends a block. "" or what is wrong with the note.
inline std::string without_note(const TokenStream& out, const Input& in, TokenStream& inner) {
  const statement::Start start = statement::place(in.item, in.version);
  inner = out;
  if (start == statement::Start::Item) return "";
  std::vector<TokenTree> t(out.trees());
  if (start == statement::Start::Expression) {
    if (t.size() != 1 || !t[0].is_group(Delimiter::Brace) || t[0].span() != Span::call_site()) {
      return "no block around an expression: " + shown(out);
    }
    t = std::vector<TokenTree>(t[0].group()->stream().trees());
    if (t.size() == 4 || (t.size() > 4 && !t[t.size() - 4].is_punct(';'))) {
      return "no statement before the note: " + shown(out);
    }
  }
  const size_t at = start == statement::Start::Let ? 0 : t.size() < 3 ? 0 : t.size() - 3;
  std::optional<CompileError> note =
      t.size() < 3 ? std::nullopt : as_compile_error(from_trees(t, at, at + 3));
  if (!note || note->literal != message_literal(statement::kNeedsGated) ||
      note->begin != Span::call_site() || note->end != Span::call_site()) {
    return "no note at the call site: " + shown(out);
  }
  inner = start == statement::Start::Let ? from_trees(t, 3, t.size())
                                         : from_trees(t, 0, at == 0 ? 0 : at - 1);
  return "";
}

// The item's first `fn` as the cursor meets it: the trees before it as the cursor yields them
// (invisible groups dissolved), and the trees after it as they stand, the rest of each group it
// lies in from the innermost out. Nothing when there is no `fn`.
struct FnSplit {
  std::vector<TokenTree> before;
  TokenTree fn;
  std::vector<TokenTree> after;
};

inline std::optional<FnSplit> split_at_fn(const TokenStream& item) {
  struct Level {
    std::vector<TokenTree> trees;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back(Level{std::vector<TokenTree>(item.trees()), 0});
  std::vector<TokenTree> before;
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.trees.size()) {
      stack.pop_back();
      continue;
    }
    TokenTree t = top.trees[top.next++];
    if (t.is_group(Delimiter::None)) {
      stack.push_back(Level{std::vector<TokenTree>(t.group()->stream().trees()), 0});
      continue;
    }
    if (!t.is_ident("fn")) {
      before.push_back(std::move(t));
      continue;
    }
    std::vector<TokenTree> after;
    for (size_t k = stack.size(); k-- > 0;) {
      for (size_t i = stack[k].next; i < stack[k].trees.size(); ++i) {
        after.push_back(stack[k].trees[i]);
      }
    }
    return FnSplit{std::move(before), std::move(t), std::move(after)};
  }
  return std::nullopt;
}

// Whether `before` is what a function item may have before its `fn`: a sequence of outer
// attributes `#[…]`, `pub` or `pub(…)`, `extern` or `extern <literal>`, and the words `const`,
// `async`, `unsafe`, `default` and `safe`.
inline bool is_fn_prefix(const std::vector<TokenTree>& before) {
  size_t i = 0;
  while (i < before.size()) {
    const TokenTree& t = before[i++];
    bool next_is = i < before.size();
    if (t.is_punct('#')) {
      if (!next_is || !before[i].is_group(Delimiter::Bracket)) return false;
      ++i;
    } else if (t.is_ident("pub")) {
      if (next_is && before[i].is_group(Delimiter::Parenthesis)) ++i;
    } else if (t.is_ident("extern")) {
      if (next_is && before[i].literal() != nullptr) ++i;
    } else if (!t.is_ident("const") && !t.is_ident("async") && !t.is_ident("unsafe") &&
               !t.is_ident("default") && !t.is_ident("safe")) {
      return false;
    }
  }
  return true;
}

// Whether `after[0..k)` ends as a pointer type's prefix does, so that a type comes next:
// `&` ('<ident>)? mut*, or `*` (const | mut) mut*.
inline bool behind_pointer(const std::vector<TokenTree>& after, size_t k) {
  // `after[0..end)` ends in one of the two forms without their `mut`s; the `mut`s follow.
  for (size_t end = k;; --end) {
    if (end >= 1 && after[end - 1].is_punct('&')) return true;
    if (end >= 3 && after[end - 1].ident() != nullptr && after[end - 2].is_punct('\'') &&
        after[end - 3].is_punct('&')) {
      return true;
    }
    if (end >= 2 && (after[end - 1].is_ident("const") || after[end - 1].is_ident("mut")) &&
        after[end - 2].is_punct('*')) {
      return true;
    }
    if (end == 0 || !after[end - 1].is_ident("mut")) return false;
  }
}

// Whether the trees of an invisible group, dissolved, hold a `+` outside `<…>` (a `>` after a
// joint `-` is an arrow).
inline bool holds_sum(const Group& g) {
  std::vector<TokenTree> flat = flatten(g.stream());
  int depth = 0;
  for (size_t i = 0; i < flat.size(); ++i) {
    const TokenTree& t = flat[i];
    bool arrow =
        i > 0 && flat[i - 1].is_punct('-') && flat[i - 1].punct()->spacing() == Spacing::Joint;
    if (t.is_punct('+') && depth == 0) return true;
    if (t.is_punct('<')) ++depth;
    if (t.is_punct('>') && !arrow && depth > 0) --depth;
  }
  return false;
}

// `insert_const` of a function item: `const` goes before the run of qualifiers (`async` <
// `unsafe` < `extern` < an ABI literal, each held only when it ranks above the last) that
// directly precedes the `fn`; what precedes it as the cursor yields it, what follows as it stands,
// but for an invisible group holding a sum right behind a pointer's prefix, which comes back in
// parentheses. Nothing when the item is no function item.
inline std::optional<TokenStream> const_model(const TokenStream& item, Span const_span) {
  std::optional<FnSplit> split = split_at_fn(item);
  if (!split || !is_fn_prefix(split->before)) return std::nullopt;
  const std::vector<TokenTree>& flat = split->before;
  auto rank = [](const TokenTree& t, int state) {
    if (const Ident* i = t.ident()) {
      std::string s(i->to_string());
      return s == "async" ? 1 : s == "unsafe" ? 2 : s == "extern" ? 3 : 0;
    }
    return t.literal() != nullptr && state == 3 ? 4 : 0;
  };
  size_t run = 0;
  int state = 0;
  for (size_t i = 0; i < flat.size(); ++i) {
    int r = rank(flat[i], state);
    if (r > state) {
      if (state == 0) run = i;
      state = r;
    } else {
      state = 0;
      run = i + 1;
    }
  }
  TokenStream out = from_trees(flat, 0, run);
  out.push(Ident("const", const_span));
  out.extend(from_trees(flat, run, flat.size()));
  out.push(split->fn);
  const std::vector<TokenTree>& after = split->after;
  for (size_t k = 0; k < after.size(); ++k) {
    const TokenTree& t = after[k];
    if (t.is_group(Delimiter::None) && behind_pointer(after, k) && holds_sum(*t.group())) {
      Group g(Delimiter::Parenthesis, t.group()->stream());
      g.set_span(t.span());
      out.push(std::move(g));
    } else {
      out.push(t);
    }
  }
  return out;
}

inline std::string check_selector_macros(const Input& in, const Decision& base) {
  const Version& v = in.version;
  TokenStream kept = with_prefix(in.item);
  TokenStream outs[8];
  for (size_t m = 0; m < 8; ++m) {
    const Macro& mac = kMacros[m];
    std::string name = mac.name;
    // The selector the entry point reads: its own name, then `(args)` unless args are empty.
    TokenStream selector(Ident(StrView(name), Span::call_site()));
    if (!in.args.is_empty()) selector.push(Group(Delimiter::Parenthesis, in.args));
    Decision d;
    std::string why = read_cfg(lib::cfg(selector, v, kToday), d);
    if (!why.empty()) return name + ": " + why;
    Expected want = d.error ? Expected{d.error, {}} : Expected::ok(*d.value ? kept : TokenStream());
    TokenStream& out = outs[m];
    why = without_note(mac.attribute(in.args, in.item, v, kToday), in, out);
    if (!why.empty()) return name + ": " + why;
    why = compare(out, want);
    if (!why.empty()) return name + ": " + why;
    // Meanings that do not rest on the parser: the bare channel selectors, and what `not`,
    // `any` and `all` make of one selector that `cfg!` accepts alone.
    if (in.args.is_empty()) {
      Channel::Kind k = v.channel.kind;
      std::optional<bool> meaning;
      if (name == "stable") meaning = k == Channel::Kind::Stable;
      if (name == "beta") meaning = k == Channel::Kind::Beta;
      if (name == "nightly") meaning = k == Channel::Kind::Nightly || k == Channel::Kind::Dev;
      if (meaning && d.value != meaning) return name + " has the wrong value for the channel";
    }
    if (base.value && (name == "not" || name == "any" || name == "all")) {
      bool deep = d.error && d.error->literal == message_literal("selector nested too deeply");
      bool want_value = name == "not" ? !*base.value : *base.value;
      if (!deep && d.value != want_value) return name + " does not agree with cfg! of its argument";
    }
  }
  // `before` is the negation of `since`, and both fail alike.
  const TokenStream& since = outs[3];
  const TokenStream& before = outs[4];
  std::optional<CompileError> es = as_compile_error(since);
  std::optional<CompileError> eb = as_compile_error(before);
  if (es || eb) {
    // The same error, but for the name of the macro in "expected `(` after `since`".
    bool same = es && eb && es->begin == eb->begin && es->end == eb->end &&
                (es->literal == eb->literal ||
                 (es->literal == message_literal("expected `(` after `since`") &&
                  eb->literal == message_literal("expected `(` after `before`")));
    if (!same) {
      return "since and before fail differently: " + shown(since) + " / " + shown(before);
    }
  } else if (since.is_empty() == before.is_empty()) {
    return "before is not the negation of since";
  }
  return "";
}

// `attr(args)` on the item, predicted from `cfg!` of the selector: the trees before the first
// comma that the cursor yields, since a selector never holds a comma outside its groups.
inline Expected attr_model(const Input& in) {
  std::vector<TokenTree> flat = flatten(in.args);
  size_t comma = 0;
  while (comma < flat.size() && !flat[comma].is_punct(',')) ++comma;
  bool has_comma = comma < flat.size();
  Decision d;
  (void)read_cfg(lib::cfg(from_trees(flat, 0, comma), in.version, kToday), d);
  if (d.error) {
    const CompileError& e = *d.error;
    // `cfg!` met the end of its input where `attr` meets the comma (or the end: no comma).
    bool top_level = false;
    for (size_t i = 0; i < comma; ++i) top_level = top_level || flat[i].span() == e.begin;
    if (e.literal == message_literal("unexpected token") && top_level) {
      return Expected::fail_at("expected `,`", e.begin);
    }
    if (has_comma && comma == 0) {
      return Expected::fail_at(
          "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`",
          flat[0].span());
    }
    if (has_comma && comma > 0 && flat[comma - 1].ident() != nullptr &&
        e.begin == flat[comma - 1].span() &&
        e.literal == message_literal("expected `(` after `" +
                                     std::string(flat[comma - 1].ident()->to_string()) + "`")) {
      return Expected::fail_at("expected `(`", flat[comma].span());
    }
    return Expected{d.error, {}};
  }
  if (!has_comma) return Expected::fail_at("expected `,`", Span::call_site());
  size_t rest = comma + 1;
  if (rest == flat.size())
    return Expected::fail_at("expected one or more attrs", Span::call_site());
  if (flat[rest].is_ident("const")) {
    size_t end = rest + 1;
    if (end < flat.size() && flat[end].is_punct(',')) ++end;
    if (end < flat.size()) return Expected::fail_at("unexpected token", flat[end].span());
    std::optional<TokenStream> rewritten = const_model(in.item, flat[rest].span());
    if (!rewritten) return Expected::fail_at("only allowed on a fn item", flat[rest].span());
    if (!*d.value) return Expected::ok(in.item);
    return Expected::ok(with_prefix(*rewritten));
  }
  if (!*d.value) return Expected::ok(in.item);
  TokenStream condition(Ident("all", Span::call_site()));
  condition.push(Group(Delimiter::Parenthesis, TokenStream()));
  condition.push(Punct(',', Spacing::Alone));
  condition.extend(from_trees(flat, rest, flat.size()));
  TokenStream cfg_attr(Ident("cfg_attr", Span::call_site()));
  cfg_attr.push(Group(Delimiter::Parenthesis, std::move(condition)));
  TokenStream out(Punct('#', Spacing::Alone));
  out.push(Group(Delimiter::Bracket, std::move(cfg_attr)));
  out.extend(in.item);
  return Expected::ok(with_prefix(out));
}

// The tokens of `stream` at every depth with their spans, invisible groups as parentheses, leaving
// out what `gated` may add, remove or rewrite: `#`, bracket groups (attributes) and `const`.
inline std::string without_attributes(const TokenStream& stream) {
  std::string out;
  struct Frame {
    std::vector<TokenTree> trees;
    size_t next;
    std::string close;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{std::vector<TokenTree>(stream.trees()), 0, ""});
  while (!stack.empty()) {
    if (stack.back().next == stack.back().trees.size()) {
      out += stack.back().close;
      stack.pop_back();
      continue;
    }
    TokenTree t = stack.back().trees[stack.back().next++];
    if (t.is_punct('#') || t.is_group(Delimiter::Bracket) || t.is_ident("const")) continue;
    const std::string at = "@" + std::to_string(t.span().id) + " ";
    if (const Group* g = t.group()) {
      const Delimiter d = g->delimiter();
      // An invisible group reads as a parenthesis: `gated` may give a macro fragment back in
      // parentheses, at the group's span, to keep its grouping.
      std::string open = d == Delimiter::Brace ? "{" : d == Delimiter::Bracket ? "" : "(";
      std::string close = d == Delimiter::Brace ? "}" : d == Delimiter::Bracket ? "" : ")";
      if (!open.empty()) {
        open += at;
        close += at;
      }
      out += open;
      stack.push_back(Frame{std::vector<TokenTree>(g->stream().trees()), 0, close});
      continue;
    }
    out += std::string(dump(TokenStream(t))) + at;
  }
  return out;
}

// Whether `a` and `b` are `::`, the first colon joint.
inline bool is_path_sep(const TokenTree& a, const TokenTree& b) {
  return a.is_punct(':') && a.punct()->spacing() == Spacing::Joint && b.is_punct(':');
}

// Whether some attribute in `stream`, outside other attributes, is still a gate of `tolvane`.
inline bool holds_gate(const TokenStream& stream) {
  std::vector<std::vector<TokenTree>> stack;
  stack.push_back(std::vector<TokenTree>(stream.trees()));
  while (!stack.empty()) {
    std::vector<TokenTree> trees = std::move(stack.back());
    stack.pop_back();
    for (size_t i = 0; i < trees.size(); ++i) {
      if (trees[i].is_punct('#') && i + 1 < trees.size() &&
          trees[i + 1].is_group(Delimiter::Bracket)) {
        std::vector<TokenTree> path;
        Cursor iter(*trees[i + 1].group());
        while (Optional<TokenTree> t = iter.next()) path.push_back(std::move(*t));
        size_t k = path.size() > 1 && is_path_sep(path[0], path[1]) ? 2 : 0;
        // A gate whose selector holds a metavariable is left for the expansion.
        bool metavariable = false;
        std::vector<TokenTree> look = path;
        while (!look.empty() && !metavariable) {
          TokenTree t = std::move(look.back());
          look.pop_back();
          metavariable = t.is_punct('$');
          if (const Group* g = t.group()) {
            for (const TokenTree& inner : g->stream().trees()) look.push_back(inner);
          }
        }
        if (!metavariable && k + 3 < path.size() && path[k].is_ident("tolvane") &&
            is_path_sep(path[k + 1], path[k + 2])) {
          for (const Macro& m : kMacros) {
            if (m.gate && path[k + 3].is_ident(m.name)) return true;
          }
        }
        ++i;
        continue;
      }
      if (const Group* g = trees[i].group())
        stack.push_back(std::vector<TokenTree>(g->stream().trees()));
    }
  }
  return false;
}

// `gated` on the item: an error with a known message, or the item with no gate left, every
// other token where it was, and nothing more to rewrite.
inline std::string check_gated(const Input& in) {
  const Macro* gated = nullptr;
  for (const Macro& m : kMacros) {
    if (std::string(m.name) == "gated") gated = &m;
  }
  if (gated == nullptr) return "no macro gated";
  // Whatever the arguments, a prefix or an error.
  TokenStream prefixed = gated->attribute(in.args, in.item, in.version, kToday);
  if (std::optional<CompileError> e = as_compile_error(prefixed)) {
    if (!is_known_message(e->literal)) return "gated: unknown message " + e->literal;
  }
  TokenStream out = gated->attribute(TokenStream(), in.item, in.version, kToday);
  if (std::optional<CompileError> e = as_compile_error(out)) {
    if (!is_known_message(e->literal)) return "gated: unknown message " + e->literal;
    return "";
  }
  if (holds_gate(out)) return "gated left a gate: " + shown(out);
  if (without_attributes(out) != without_attributes(in.item)) {
    return "gated moved tokens: " + shown(out);
  }
  // What `attr` applies is not looked at again, so it may itself be a gate.
  if (std::string(dump(in.item)).find("attr") == std::string::npos) {
    TokenStream again = gated->attribute(TokenStream(), out, in.version, kToday);
    if (std::string(dump(again, true)) != std::string(dump(out, true))) {
      return "gated is not done after one pass: " + shown(out) + " / " + shown(again);
    }
  }
  return "";
}

// "" when every entry point behaves on `in`, else the first property that fails.
inline std::string check(const Input& in) {
  Decision base;
  TokenStream cfg_out = kMacros[9].function(in.args, in.version, kToday);
  std::string why = read_cfg(cfg_out, base);
  if (!why.empty()) return "cfg: " + why;
  why = check_selector_macros(in, base);
  if (!why.empty()) return why;
  Expected want = attr_model(in);
  TokenStream out;
  why = without_note(kMacros[8].attribute(in.args, in.item, in.version, kToday), in, out);
  if (!why.empty()) return "attr: " + why;
  if (want.error && !is_known_message(want.error->literal)) {
    return "attr: unknown message " + want.error->literal;
  }
  why = compare(out, want);
  if (!why.empty()) return "attr: " + why;
  return check_gated(in);
}

inline std::string check(std::string_view data) { return check(decode(data)); }

}  // namespace tolvane::fuzz
