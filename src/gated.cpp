/*
 * Walks the token trees of an item, finds the gate attributes at any depth and replaces them with
 * attributes that rustc evaluates itself. `try_gated` reads the prefix and starts one `Walk`,
 * which keeps a `Frame` for each group it is currently inside. A frame copies nothing until
 * something in it changes; a finished child is then either handed back whole or rebuilt into its
 * parent. A gate that asks for `const` is only remembered in its frame, and is settled when that
 * frame meets `fn` or something that rules a fn out.
 */
#include "src/gated.h"

#include "src/constfn.h"
#include "src/expand.h"
#include "src/gated_place.h"
#include "src/iter.h"

namespace tolvane::gated {

namespace {

Vec<TokenTree> flatten(const Group& group) {
  Vec<TokenTree> out;
  IterImpl iter(group);
  while (Optional<TokenTree> t = iter.next()) out.push_back(tolvane::move(*t));
  return out;
}

// One group being walked: its trees as they came, what the walk has made of them so far, and
// what it needs to know of the place.
struct Frame {
  static constexpr bool relocatable = true;

  // Points into host memory or into `owned`, so moving a frame relies on `owned` keeping its
  // buffer at the same address.
  Trees in;
  // The trees when the host lends none.
  Vec<TokenTree> owned;
  // Already past a group while that group's child frame is being walked; the child's end counts on
  // this.
  size_t next = 0;
  // What the walk made of `in[0..next)`, once something in it changed; before that, nothing is
  // copied.
  Vec<TokenTree> out;
  bool changed = false;
  Place place = Place::Item;
  // What a brace group met here holds: fields after `struct`, `enum` or `union`, arms after
  // `match`; set back by each brace group and `;`.
  Place next_brace = Place::Block;
  // An `attr(…, const)` waiting for its `fn`, from the tree of `out` at `const_mark` on.
  bool const_pending = false;
  bool const_holds = false;
  Span const_span;
  // An index rather than a pointer, because `out` may reallocate while the tokens between the gate
  // and its `fn` are added.
  size_t const_mark = 0;
  // The group walked, given back whole when nothing in it changed; none for the item.
  Optional<TokenTree> group;

  // Reads `ref`'s trees in place if the host lends them whole, else copies them.
  void load(const HostRef& ref, const TokenStream& stream) {
    size_t count = 0;
    uint32_t rest = 0;
    const TokenTree* lent = ref.host->borrow(ref.handle, &count, &rest);
    // A partial loan is not used at all: with `rest` other than zero the whole stream is copied
    // instead.
    if (lent != nullptr && rest == 0) {
      in.p = lent;
      in.n = count;
      return;
    }
    load(stream);
  }
  void load(const TokenStream& stream) {
    owned = stream.trees();
    in = Trees(owned);
  }
  // From here on `out` holds the result: the trees before `at` as they came.
  void change(size_t at) {
    // Only the first change copies the earlier trees. With the first gate at index 4, trees 0 to 3
    // are copied; later calls do nothing, as `keep` has recorded everything since.
    if (changed) return;
    changed = true;
    out.reserve(in.size());
    for (size_t k = 0; k < at; ++k) out.push_back(in[k]);
  }
  void keep(const TokenTree& t) {
    // Before the first change there is nothing to record, since `change` can still fetch the tree
    // from `in`.
    if (changed) out.push_back(t);
  }
};

class Walk {
 public:
  Walk(Prefix prefix, const Version& version) : prefix_(tolvane::move(prefix)), version_(version) {}

  Result<TokenStream> run(TokenStream item);

 private:
  // The attribute at `f.next`, a gate or not; emitted as it becomes.
  Status attribute(Frame& f);
  Status rewrite_cfg_attr(Frame& f, const Vec<TokenTree>& flat);
  Status pending_fn(Frame& f);
  // Runs at the end of every frame, so a `const` still waiting when its group closes is an error
  // and cannot reach a `fn` outside that group.
  Status end_of_item(Frame& f) {
    if (!f.const_pending) return Unit{};
    return Error(f.const_span, "only allowed on a fn item");
  }

  Prefix prefix_;
  // A reference, so the caller's version has to outlive the walk.
  const Version& version_;
  Vec<Frame> stack_;
};

// Handles the two trees `#` and `[…]` together and moves `next` past both, so the brackets of an
// outer attribute are never walked as a group. Nothing is written before the place and the
// selector have been accepted.
Status Walk::attribute(Frame& f) {
  const size_t i = f.next;
  const TokenTree& hash = f.in[i];
  const Group& brackets = *f.in[i + 1].group();
  Vec<TokenTree> flat = flatten(brackets);
  const size_t name_at = match_gate(flat, prefix_);
  if (name_at == kNone) {
    if (flat.size() == 2 && flat[0].is_ident("cfg_attr") &&
        flat[1].is_group(Delimiter::Parenthesis)) {
      return rewrite_cfg_attr(f, flat);
    }
    f.keep(hash);
    f.keep(f.in[i + 1]);
    f.next += 2;
    return Unit{};
  }
  TOLVANE_CHECK(check_place(f.in, f.place, i, hash.span(), brackets.span()));
  TOLVANE_TRY(Outcome o, evaluate(flat, name_at, version_));
  // Needed even when the gate leaves no tokens, because removing it is a change too. It also
  // completes `out` up to the gate, which `const_mark` below depends on.
  f.change(i);
  f.next += 2;
  switch (o.kind) {
    case Outcome::Kind::Keep:
      if (takes_lint_attribute(f.in, f.place, i)) push_allow(f.out);
      break;
    case Outcome::Kind::Drop:
      f.out.push_back(hash);
      f.out.push_back(bracket(never(brackets.span()), brackets.span()));
      break;
    case Outcome::Kind::Attributes:
      // With a false selector the attribute vanishes and the item stays. With a true one, `inline`
      // becomes `#[cfg_attr(all(), inline)]`.
      if (!o.attributes.is_empty()) {
        f.out.push_back(hash);
        f.out.push_back(
            bracket(always(tolvane::move(o.attributes), brackets.span()), brackets.span()));
      }
      break;
    case Outcome::Kind::Const:
      // A second `const` gate before the first has found its `fn` is refused, as there is room for
      // one pending mark only.
      if (f.const_pending) return Error(o.const_span, "only allowed on a fn item");
      f.const_pending = true;
      f.const_holds = o.holds;
      f.const_span = o.const_span;
      f.const_mark = f.out.size();
      break;
  }
  return Unit{};
}

// Rewrites the gates among the entries of a `cfg_attr` and leaves its predicate alone. With a gate
// G, `cfg_attr(p, G, inline)` becomes `cfg_attr(p, cfg(any()), inline)` when G is false, so the
// item disappears only where `p` holds.
Status Walk::rewrite_cfg_attr(Frame& f, const Vec<TokenTree>& flat) {
  const size_t i = f.next;
  const TokenTree& hash = f.in[i];
  const Group& brackets = *f.in[i + 1].group();
  const Group& args = *flat[1].group();
  Vec<TokenTree> tokens = flatten(args);
  // The entries between commas; the first is the predicate.
  Vec<Vec<TokenTree>> entries;
  entries.push_back(Vec<TokenTree>());
  for (TokenTree& t : tokens) {
    if (t.is_punct(',')) {
      entries.push_back(Vec<TokenTree>());
    } else {
      entries.back().push_back(tolvane::move(t));
    }
  }
  bool any_gate = false;
  // Starts at 1 because entry 0 is the predicate. Without a gate the attribute is kept as it
  // stands, and its place is not checked.
  for (size_t e = 1; e < entries.size(); ++e) any_gate |= match_gate(entries[e], prefix_) != kNone;
  if (!any_gate) {
    f.keep(hash);
    f.keep(f.in[i + 1]);
    f.next += 2;
    return Unit{};
  }
  TOLVANE_CHECK(check_place(f.in, f.place, i, hash.span(), brackets.span()));
  const bool lint = takes_lint_attribute(f.in, f.place, i);
  Vec<TokenTree> kept;
  bool any_kept = false;
  for (size_t e = 1; e < entries.size(); ++e) {
    Vec<TokenTree>& entry = entries[e];
    // A trailing comma leaves an empty last entry, which is skipped.
    if (entry.empty()) continue;
    const size_t name_at = match_gate(entry, prefix_);
    Vec<TokenTree> now;
    if (name_at == kNone) {
      now = tolvane::move(entry);
    } else {
      const Span begin = entry[0].span();
      const Span end = entry.back().span();
      TOLVANE_TRY(Outcome o, evaluate(entry, name_at, version_));
      switch (o.kind) {
        case Outcome::Kind::Keep:
          if (lint) {
            TokenStream allow = expand::allow_attribute().stream();
            now = allow.trees();
          }
          break;
        case Outcome::Kind::Drop:
          now = never(begin);
          break;
        case Outcome::Kind::Attributes:
          now = o.attributes.trees();
          break;
        case Outcome::Kind::Const:
          return Error::spanning(begin, end, kConstInCfgAttr);
      }
    }
    // A gate that comes to nothing takes its comma with it, since the comma is only added in front
    // of an entry that remains.
    if (now.empty()) continue;
    Punct comma(',', Spacing::Alone);
    comma.set_span(brackets.span());
    kept.push_back(tolvane::move(comma));
    for (TokenTree& t : now) kept.push_back(tolvane::move(t));
    any_kept = true;
  }
  f.change(i);
  f.next += 2;
  // When no entry is left the whole attribute goes, its `#` included.
  if (!any_kept) return Unit{};
  Vec<TokenTree> inner = tolvane::move(entries[0]);
  for (TokenTree& t : kept) inner.push_back(tolvane::move(t));
  Group paren(Delimiter::Parenthesis, stream_of(inner));
  paren.set_span(args.span());
  Vec<TokenTree> contents;
  contents.push_back(flat[0]);
  contents.push_back(tolvane::move(paren));
  f.out.push_back(hash);
  f.out.push_back(bracket(tolvane::move(contents), brackets.span()));
  return Unit{};
}

// Settles a pending `const` at its `fn`. The head is everything emitted since the gate plus the
// `fn` itself, such as `#[inline] pub unsafe fn`, and `constfn` judges or rewrites it as one
// piece.
Status Walk::pending_fn(Frame& f) {
  TokenStream head;
  for (size_t k = f.const_mark; k < f.out.size(); ++k) head.push(f.out[k]);
  head.push(f.in[f.next]);
  f.const_pending = false;
  // A false selector still has the head checked, so misuse is reported whatever the compiler
  // version; the tokens then stay as they were.
  if (!f.const_holds) {
    TOLVANE_CHECK(constfn::check_fn_item(tolvane::move(head), f.const_span));
    f.keep(f.in[f.next]);
    return Unit{};
  }
  // The rewritten head already contains the earlier tokens and the `fn`, so the old ones are
  // removed first and `fn` is not kept separately.
  TOLVANE_TRY(TokenStream rewritten, constfn::insert_const(tolvane::move(head), f.const_span));
  while (f.out.size() > f.const_mark) f.out.pop_back();
  Vec<TokenTree> trees = rewritten.trees();
  for (TokenTree& t : trees) f.out.push_back(tolvane::move(t));
  return Unit{};
}

// Good for one call per `Walk`, because the item's own frame is still on the stack at the end.
Result<TokenStream> Walk::run(TokenStream item) {
  stack_.push_back(Frame());
  const Vec<TokenStream::Piece>& pieces = item.pieces();
  if (pieces.size() == 1 && pieces[0].host_ref() != nullptr) {
    stack_.back().load(*pieces[0].host_ref(), item);
  } else {
    stack_.back().load(item);
  }
  for (;;) {
    // Fetched anew on each turn, since pushing or popping may move the frames.
    Frame& f = stack_.back();
    if (f.next == f.in.size()) {
      TOLVANE_CHECK(end_of_item(f));
      if (stack_.size() == 1) break;
      Frame done = tolvane::move(stack_.back());
      stack_.pop_back();
      Frame& parent = stack_.back();
      if (!done.changed) {
        parent.keep(*done.group);
        continue;
      }
      const Group& g = *done.group->group();
      Group rebuilt(g.delimiter(), stream_of(done.out));
      rebuilt.set_span(g.span());
      // `next` already stands behind the group: for a group at index 3 it is 4, so `change(3)`
      // copies trees 0 to 2 and the rebuilt group follows them.
      parent.change(parent.next - 1);
      parent.out.push_back(tolvane::move(rebuilt));
      continue;
    }
    const TokenTree& t = f.in[f.next];
    if (is_attribute_at(f.in, f.next)) {
      TOLVANE_CHECK(attribute(f));
      continue;
    }
    if (const Group* g = t.group()) {
      Place place = f.place;
      switch (g->delimiter()) {
        case Delimiter::Parenthesis:
        case Delimiter::Bracket:
          place = Place::List;
          break;
        case Delimiter::Brace:
          // A brace group among fields is the body of a struct-like variant, so it holds fields as
          // well. `next_brace` is read before it is reset on the following line.
          place = f.place == Place::Fields ? Place::Fields : f.next_brace;
          f.next_brace = Place::Block;
          // A body before any `fn` means the gate stood on something else, like a struct.
          // Parentheses do not count, so `pub(crate) fn` still gets to its `fn`.
          if (f.const_pending) return Error(f.const_span, "only allowed on a fn item");
          break;
        case Delimiter::None:
          break;
      }
      Frame child;
      child.place = place;
      child.group = t;
      if (g->contents() == nullptr && g->host) {
        child.load(g->host, g->stream());
      } else {
        child.load(g->stream());
      }
      // Has to come before the push, which may move the frames and leave `f` dangling.
      ++f.next;
      stack_.push_back(tolvane::move(child));
      continue;
    }
    if (const Ident* ident = t.ident()) {
      const String& text = ident->to_string();
      if (text == "struct" || text == "enum" || text == "union") {
        f.next_brace = Place::Fields;
      } else if (text == "match") {
        f.next_brace = Place::Arms;
      } else if (text == "fn" && f.const_pending) {
        TOLVANE_CHECK(pending_fn(f));
        ++f.next;
        continue;
      }
    } else if (t.is_punct(';') || t.is_punct(',')) {
      if (f.const_pending) return Error(f.const_span, "only allowed on a fn item");
      // A comma does not reset `next_brace`: in `struct S<T, U> { … }` one stands between the
      // keyword and the fields.
      if (t.is_punct(';')) {
        f.next_brace = Place::Block;
      }
    }
    f.keep(t);
    ++f.next;
  }
  Frame& top = stack_.back();
  if (!top.changed) return item;
  return stream_of(top.out);
}

}  // namespace

TokenStream gated(TokenStream args, TokenStream item, const Version& version) {
  Result<TokenStream> r = try_gated(tolvane::move(args), tolvane::move(item), version);
  if (!r.ok()) return r.take_error().into_compile_error();
  return r.take();
}

Result<TokenStream> try_gated(TokenStream args, TokenStream item, const Version& version) {
  // A malformed prefix is reported before the item is looked at.
  TOLVANE_TRY(Prefix prefix, parse_prefix(tolvane::move(args)));
  Walk walk(tolvane::move(prefix), version);
  return walk.run(tolvane::move(item));
}

}  // namespace tolvane::gated
