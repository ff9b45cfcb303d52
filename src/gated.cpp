/*
 * Rewrites the gate attributes inside one item. Gated::run flattens the item into a token list,
 * maps where its groups stand, and scans forward for `#` followed by `[`. For a gate, decide
 * records an Edit; an attribute that is to stay gets none. emit then walks the same list and
 * applies the edits in the order they were recorded, so that order must be token order. Groups
 * without an edit go out as whole trees, and the first error ends the run.
 */
#include "src/gated.h"

#include "src/constfn.h"
#include "src/expand.h"
#include "src/gated_internal.h"
#include "src/grammar.h"
#include "src/iter.h"
#include "src/syntax.h"

namespace tolvane::gated {

namespace {

using grammar::Place;
using grammar::Target;
using syntax::Kind;

Vec<TokenTree> flatten_group(const Group& group) {
  Vec<TokenTree> out;
  Cursor iter(group);
  while (Optional<TokenTree> t = iter.next()) out.push_back(tolvane::move(*t));
  return out;
}

// cfg_attr inside cfg_attr is looked into this deep; deeper ones stay as they are.
constexpr int kCfgAttrDepth = 32;

// What becomes of the attribute at a `#` of the item: its replacement (none: the attribute goes),
// or, for `attr(…, const)`, the `fn` to make const.
struct Edit {
  uint32_t hash = 0;
  Vec<TokenTree> replacement;
  bool is_const = false;
  bool const_holds = false;
  Span const_span;
};

class Gated {
 public:
  Gated(Prefix prefix, const Version& version, const time::Today& today)
      : prefix_(tolvane::move(prefix)), version_(version), today_(today) {}

  Result<TokenStream> run(TokenStream item);

 private:
  Status decide(uint32_t hash);
  // The entries of a `cfg_attr(…)` after its predicate, rewritten; false in `*changed` when no
  // gate is among them.
  Result<Vec<TokenTree>> cfg_attr_entries(const Group& args, bool lint, bool* changed, int depth);
  Result<TokenStream> emit(TokenStream item);
  // Whether a rebuilt invisible group at `open` must become a parenthesis to keep its meaning.
  bool needs_parens(uint32_t open) const;

  const Prefix prefix_;
  const Version& version_;
  const time::Today& today_;
  // tokens and origin run in parallel: origin[i] is the tree behind tokens[i], and for an opening
  // token it is the whole group, whose closing token is at partner().
  syntax::Trees flat_;
  Optional<grammar::Map> map_;
  // Ascending by `hash` and never overlapping, because run scans forward and jumps over each
  // attribute it has handed to decide.
  Vec<Edit> edits_;
};

// Needs `#` at `hash` and an opening `[` right after it. Returning Unit without an edit leaves the
// attribute as written; an edit with an empty replacement removes it.
Status Gated::decide(uint32_t hash) {
  const TokenTree& hash_tree = *flat_.origin[hash];
  const Group& brackets = *flat_.origin[hash + 1]->group();
  const Span span = brackets.span();
  const Target target = map_->target(hash);
  const Place place = map_->place_of(hash);
  // In a matcher a gate is tokens to match, which the rule must see as they are.
  if (place == Place::Matcher) return Unit{};
  Vec<TokenTree> flat = flatten_group(brackets);
  const size_t name_at = match_gate(flat, prefix_);
  // For bare tokens and macro calls a true gate leaves nothing behind, so `#[tolvane::since(1.0)]
  // m!();` becomes `m!();` instead of gaining a lint attribute.
  const bool tokens = target == Target::Tokens || target == Target::None;
  const bool lint = !tokens && target != Target::MacroCall;
  if (name_at == kNone) {
    if (flat.size() == 2 && flat[0].is_ident("cfg_attr") &&
        flat[1].is_group(Delimiter::Parenthesis)) {
      bool changed = false;
      TOLVANE_TRY(Vec<TokenTree> entries, cfg_attr_entries(*flat[1].group(), lint, &changed, 0));
      if (!changed) return Unit{};
      Edit edit;
      edit.hash = hash;
      // With no entries left the replacement stays empty and the whole `cfg_attr` goes, rather
      // than keeping a predicate that applies nothing.
      if (!entries.empty()) {
        Group paren(Delimiter::Parenthesis, stream_of(entries));
        paren.set_span(flat[1].span());
        Vec<TokenTree> contents;
        contents.push_back(flat[0]);
        contents.push_back(tolvane::move(paren));
        edit.replacement.push_back(hash_tree);
        edit.replacement.push_back(bracket(stream_of(contents), span));
      }
      edits_.push_back(tolvane::move(edit));
    }
    return Unit{};
  }
  // A selector with a metavariable in it is final only where the rule is expanded.
  const Vec<syntax::Token>& t = flat_.tokens;
  // The flat list reaches every depth, so the `$` of `#[tolvane::since($v)]` is seen inside its
  // parenthesis. Such a gate also escapes the placement errors below.
  for (uint32_t k = hash + 2; k < t[hash + 1].partner(); ++k) {
    if (t[k].kind == Kind::Punct && t[k].ch == '$') return Unit{};
  }
  // These places are refused before the selector is evaluated, so the error does not depend on
  // whether the gate would hold.
  switch (target) {
    case Target::Expression:
      return Error::spanning(hash_tree.span(), span, kLoneExpression);
    case Target::OperatorStatement:
      return Error::spanning(hash_tree.span(), span, kOperatorStatement);
    case Target::OperatorElement:
      return Error::spanning(hash_tree.span(), span, kOperatorElement);
    case Target::WherePredicate:
      return Error::spanning(hash_tree.span(), span, kWherePredicate);
    default:
      break;
  }
  TOLVANE_TRY(Outcome o, evaluate(flat, name_at, version_, today_));
  Edit edit;
  edit.hash = hash;
  switch (o.kind) {
    case Outcome::Kind::Keep:
      if (lint) push_allow(edit.replacement, span);
      break;
    case Outcome::Kind::Drop:
      edit.replacement.push_back(hash_tree);
      edit.replacement.back().set_span(hash_tree.span());
      edit.replacement.push_back(bracket(expand::never(span), span));
      break;
    case Outcome::Kind::Attributes:
      push_attributes(edit.replacement, tolvane::move(o.attributes), span);
      break;
    case Outcome::Kind::Const:
      // The replacement stays empty: emit removes the attribute and carries these values forward
      // to the next `fn`.
      edit.is_const = true;
      edit.const_holds = o.holds;
      edit.const_span = o.const_span;
      break;
  }
  edits_.push_back(tolvane::move(edit));
  return Unit{};
}

// Returns the whole new argument list, predicate included, or an empty one when nothing follows
// the predicate any more. `unix, tolvane::before(1.0)` splits into two entries, and on a newer
// compiler the second becomes `cfg(any())`. `*changed` is only ever set to true, so it must start
// false.
Result<Vec<TokenTree>> Gated::cfg_attr_entries(const Group& args, bool lint, bool* changed,
                                               int depth) {
  Vec<TokenTree> tokens = flatten_group(args);
  // The entries between commas; the first is the predicate.
  Vec<Vec<TokenTree>> entries;
  // Starting with one entry keeps back() and entries[0] valid for empty arguments. Commas inside
  // nested groups do not split, a group being one tree.
  entries.push_back(Vec<TokenTree>());
  for (TokenTree& t : tokens) {
    if (t.is_punct(',')) {
      entries.push_back(Vec<TokenTree>());
    } else {
      entries.back().push_back(tolvane::move(t));
    }
  }
  Vec<TokenTree> kept;
  for (size_t e = 1; e < entries.size(); ++e) {
    Vec<TokenTree>& entry = entries[e];
    if (entry.empty()) continue;
    const size_t name_at = match_gate(entry, prefix_);
    Vec<TokenTree> now;
    if (name_at != kNone) {
      *changed = true;
      const Span begin = entry[0].span();
      const Span end = entry.back().span();
      TOLVANE_TRY(Outcome o, evaluate(entry, name_at, version_, today_));
      switch (o.kind) {
        case Outcome::Kind::Keep:
          if (lint) {
            Vec<TokenTree> allow;
            push_allow(allow, begin);
            // push_allow writes `#` and then a bracket group; `cfg_attr` takes only what is inside
            // the brackets, hence index 1.
            if (!allow.empty()) now = allow[1].group()->stream().trees();
          }
          break;
        case Outcome::Kind::Drop:
          now = expand::never(begin).trees();
          break;
        case Outcome::Kind::Attributes:
          now = o.attributes.trees();
          break;
        case Outcome::Kind::Const:
          return Error::spanning(begin, end, kConstInCfgAttr);
      }
    } else if (depth < kCfgAttrDepth && entry.size() == 2 && entry[0].is_ident("cfg_attr") &&
               entry[1].is_group(Delimiter::Parenthesis)) {
      bool inner = false;
      // This recursion uses the native stack, so kCfgAttrDepth bounds it: the outermost list is
      // depth 0, and in a list at depth 32 a nested `cfg_attr` is kept unchanged.
      TOLVANE_TRY(Vec<TokenTree> nested,
                  cfg_attr_entries(*entry[1].group(), lint, &inner, depth + 1));
      if (!inner) {
        now = tolvane::move(entry);
      } else {
        *changed = true;
        if (!nested.empty()) {
          Group paren(Delimiter::Parenthesis, stream_of(nested));
          paren.set_span(entry[1].span());
          now.push_back(entry[0]);
          now.push_back(tolvane::move(paren));
        }
      }
    } else {
      now = tolvane::move(entry);
    }
    if (now.empty()) continue;
    Punct comma(',', Spacing::Alone);
    comma.set_span(args.span());
    // Each surviving entry brings its own leading comma, so the predicate can be put in front and
    // no comma trails.
    kept.push_back(tolvane::move(comma));
    for (TokenTree& t : now) kept.push_back(tolvane::move(t));
  }
  if (kept.empty()) return Vec<TokenTree>();
  Vec<TokenTree> out = tolvane::move(entries[0]);
  for (TokenTree& t : kept) out.push_back(tolvane::move(t));
  return out;
}

// Meant for an invisible group. `«1 + 2» * k` must become `(1 + 2) * k`, or `2 * k` could bind
// first, while `«a::b»` can stay. The token scan decides what the earlier tests leave open.
bool Gated::needs_parens(uint32_t open) const {
  const Vec<syntax::Token>& t = flat_.tokens;
  const uint32_t close = t[open].partner();
  const uint32_t first = open + 1;
  if (first == close) return false;
  // One tree: a literal, a name, a group, a block.
  const uint32_t after_first = t[first].kind == Kind::Open ? t[first].partner() + 1 : first + 1;
  if (after_first == close) return false;
  switch (map_->place_of(open)) {
    case Place::MacroArguments:
    case Place::Matcher:
    case Place::Attribute:
    case Place::Transcriber:
    case Place::Unknown:
      // In macro input and attributes a parenthesis would be an extra token for whoever reads
      // them, so the group stays invisible.
      return false;
    default:
      break;
  }
  // An item, a statement, a visibility: they delimit themselves.
  if (syntax::may_start_item(t[first].key) || t[first].key == syntax::Word::Let) {
    return false;
  }
  if (t[first].kind == Kind::Punct && t[first].ch == '#') return false;
  // A path: names, `::`, generic arguments.
  bool path = true;
  int depth = 0;
  // `depth` counts open `<`. In `Vec<[u8; 4]>` the bracket group is at depth 1 and is jumped over,
  // so the scan ends as a path; in `1 + 2` the first literal already ends it.
  for (uint32_t k = first; k < close && path; ++k) {
    const syntax::Token& tok = t[k];
    if (tok.kind == Kind::Ident) continue;
    if (tok.kind == Kind::Punct) {
      if (tok.ch == ':' || tok.ch == ',') continue;
      if (tok.ch == '<') {
        ++depth;
        continue;
      }
      if (tok.ch == '>' && depth > 0) {
        --depth;
        continue;
      }
      if (tok.ch == '\'' || tok.ch == '&') {
        path = depth > 0;
        continue;
      }
    }
    if (tok.kind == Kind::Lifetime && depth > 0) continue;
    if (tok.kind == Kind::Open && depth > 0) {
      k = tok.partner();
      continue;
    }
    path = false;
  }
  return !path;
}

// One group being rebuilt: its trees so far, and an `attr(…, const)` waiting for its `fn`.
struct Frame {
  static constexpr bool relocatable = true;

  uint32_t open = 0;
  Vec<TokenTree> out;
  bool const_pending = false;
  bool const_holds = false;
  Span const_span;
  size_t const_mark = 0;
};

// Keeps one Frame for each group being rebuilt, while `i` jumps over unchanged groups and replaced
// attributes. `item` is not read: the trees come from flat_.origin.
Result<TokenStream> Gated::emit(TokenStream item) {
  const Vec<syntax::Token>& t = flat_.tokens;
  const uint32_t n = static_cast<uint32_t>(t.size());
  // Which groups hold an edit, and so are rebuilt.
  Vec<bool> changed;
  changed.reserve(n);
  for (uint32_t i = 0; i < n; ++i) changed.push_back(false);
  for (const Edit& e : edits_) {
    // A marked group already has its ancestors marked, so the climb stops there and no group is
    // marked twice.
    for (uint32_t p = map_->parent_of(e.hash); p != UINT32_MAX && !changed[p];
         p = map_->parent_of(p)) {
      changed[p] = true;
    }
  }
  Vec<Frame> stack;
  stack.push_back(Frame());
  size_t next_edit = 0;
  uint32_t i = 0;
  // Puts a tree that came as it was into the group being rebuilt; an invisible group among them
  // keeps its meaning.
  auto keep = [&](Frame& f, uint32_t at) {
    const TokenTree& tree = *flat_.origin[at];
    if (t[at].kind == Kind::Open && t[at].ch == 0 && needs_parens(at)) {
      Group paren(Delimiter::Parenthesis, tree.group()->stream());
      paren.set_span(tree.span());
      f.out.push_back(tolvane::move(paren));
      return;
    }
    f.out.push_back(tree);
    // A lifetime is one flat token but two trees, the quote and the name, so the second follows
    // here.
    if (t[at].kind == Kind::Lifetime) f.out.push_back(*(flat_.origin[at] + 1));
  };
  while (i < n || stack.size() > 1) {
    Frame& f = stack.back();
    if (i == n || t[i].kind == Kind::Close) {
      if (f.const_pending) return constfn::no_fn_item(f.const_span);
      // Moved out before the pop destroys it; after the pop `f` refers to a frame that is gone.
      Frame done = tolvane::move(stack.back());
      stack.pop_back();
      const TokenTree& tree = *flat_.origin[done.open];
      const Group& g = *tree.group();
      Delimiter d = g.delimiter();
      if (d == Delimiter::None && needs_parens(done.open)) d = Delimiter::Parenthesis;
      Group rebuilt(d, stream_of(done.out));
      rebuilt.set_span(g.span());
      stack.back().out.push_back(tolvane::move(rebuilt));
      ++i;
      continue;
    }
    // Comparing with the next edit alone is enough: edits are in token order, and the groups
    // around them are marked, so the walk cannot jump past one.
    if (next_edit < edits_.size() && edits_[next_edit].hash == i) {
      Edit& e = edits_[next_edit++];
      for (TokenTree& r : e.replacement) f.out.push_back(tolvane::move(r));
      if (e.is_const) {
        if (f.const_pending) return constfn::no_fn_item(e.const_span);
        f.const_pending = true;
        f.const_holds = e.const_holds;
        f.const_span = e.const_span;
        // Marks where the fn's header begins, after the removed gate. For `#[inline] pub(crate)
        // unsafe fn f() {}` behind the gate, the header handed to constfn runs from `#[inline]` to
        // `fn`.
        f.const_mark = f.out.size();
      }
      i = t[i + 1].partner() + 1;
      continue;
    }
    const syntax::Token& tok = t[i];
    if (tok.kind == Kind::Open) {
      // A brace before any `fn` means another item or a block. Other groups may pass, such as the
      // `(crate)` of `pub(crate)`.
      if (f.const_pending && tok.ch == '{') return constfn::no_fn_item(f.const_span);
      if (changed[i]) {
        Frame child;
        child.open = i;
        stack.push_back(tolvane::move(child));
        ++i;
        continue;
      }
      keep(f, i);
      i = tok.partner() + 1;
      continue;
    }
    if (f.const_pending) {
      if (tok.key == syntax::Word::Fn) {
        TokenStream head;
        for (size_t k = f.const_mark; k < f.out.size(); ++k) head.push(f.out[k]);
        head.push(*flat_.origin[i]);
        f.const_pending = false;
        // The `fn` may be that of a pointer type, as in `type F = fn();`, so constfn is given the
        // header to judge even when the selector is false and nothing is inserted.
        if (!f.const_holds) {
          TOLVANE_CHECK(constfn::check_fn_item(tolvane::move(head), f.const_span));
          f.out.push_back(*flat_.origin[i]);
        } else {
          TOLVANE_TRY(TokenStream rewritten,
                      constfn::insert_const(tolvane::move(head), f.const_span));
          while (f.out.size() > f.const_mark) f.out.pop_back();
          Vec<TokenTree> trees = rewritten.trees();
          for (TokenTree& r : trees) f.out.push_back(tolvane::move(r));
        }
        ++i;
        continue;
      }
      if (tok.kind == Kind::Punct && (tok.ch == ';' || tok.ch == ',')) {
        return constfn::no_fn_item(f.const_span);
      }
    }
    keep(f, i);
    ++i;
  }
  (void)item;
  return stream_of(stack.back().out);
}

// The order is fixed: the map is built over the flattened tokens, and decide reads both. The early
// returns hand the item back without rebuilding it.
Result<TokenStream> Gated::run(TokenStream item) {
  syntax::flatten(item, flat_);
  const Vec<syntax::Token>& t = flat_.tokens;
  bool any = false;
  for (size_t i = 0; i + 1 < t.size() && !any; ++i) {
    // `#!` does not match, so inner attributes such as `#![allow(x)]` are left alone.
    any = t[i].kind == Kind::Punct && t[i].ch == '#' && t[i + 1].kind == Kind::Open &&
          t[i + 1].ch == '[';
  }
  if (!any) return item;
  map_.emplace(t, Place::Items);
  for (uint32_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].kind == Kind::Punct && t[i].ch == '#' && t[i + 1].kind == Kind::Open &&
        t[i + 1].ch == '[') {
      TOLVANE_CHECK(decide(i));
      // Attributes inside an attribute are looked at as the attribute is.
      i = t[i + 1].partner();
    }
  }
  if (edits_.empty()) return item;
  return emit(tolvane::move(item));
}

}  // namespace

TokenStream gated(TokenStream args, TokenStream item, const Version& version,
                  const time::Today& today) {
  Result<TokenStream> r = try_gated(tolvane::move(args), tolvane::move(item), version, today);
  // Only the error's tokens come back; the item is not added to them.
  if (!r.ok()) return r.take_error().into_compile_error();
  return r.take();
}

Result<TokenStream> try_gated(TokenStream args, TokenStream item, const Version& version,
                              const time::Today& today) {
  TOLVANE_TRY(Prefix prefix, parse_prefix(tolvane::move(args)));
  Gated g(tolvane::move(prefix), version, today);
  return g.run(tolvane::move(item));
}

}  // namespace tolvane::gated
