/*
 * Turns a selector such as `any(stable, since(1.34))` into an `Expr` tree and decides such a tree
 * for one version. `expr::parse` starts `parse_at` at depth 0; that consumes one keyword and hands
 * the cursor to the helper for the keyword's argument, and the helpers for `not`, `any` and `all`
 * come back to `parse_at` one level deeper. Argument helpers open a second cursor on the group's
 * contents, so the outer cursor ends just behind the selector and the caller must check what
 * follows.
 */
#include "src/expr.h"

#include "src/date.h"
#include "src/lib.h"
#include "src/time.h"
#include "src/token.h"

namespace tolvane {

namespace {

constexpr const char* kExpectedKeyword =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

Result<Expr> parse_at(Cursor& iter, int depth, const time::Today& today);

Result<Expr> parse_stable(Cursor& iter) {
  Optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr::of(Expr::Kind::Stable);
  // Made before the next line, which moves from `group`.
  Cursor inner(*group);
  TOLVANE_TRY(Release r, release::parse(tolvane::move(*group), inner));
  (void)token::parse_optional_punct(inner, ',');
  // One trailing comma is allowed, then the group must be used up: `stable(1.34,)` passes,
  // `stable(1.34,,)` fails at the second comma.
  TOLVANE_CHECK(token::parse_end(inner));
  Expr e = Expr::of(Expr::Kind::Release);
  e.release = r;
  return e;
}

Result<Expr> parse_nightly(Cursor& iter, const time::Today& today) {
  Optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr::of(Expr::Kind::Nightly);
  Cursor inner(*group);
  TOLVANE_TRY(Date d, date::parse(tolvane::move(*group), inner, today));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  Expr e = Expr::of(Expr::Kind::Date);
  e.date = d;
  return e;
}

// An introducer is a keyword: its text (a constant) and the span it had.
struct Keyword {
  const char* text;
  Span span;
};

Result<Bound> parse_bound_arg(Keyword introducer, Cursor& iter, const time::Today& today) {
  // Parentheses are required here, unlike after `stable` or `nightly`. The introducer gives the
  // error its keyword and place when nothing follows.
  TOLVANE_TRY(Group group, token::parse_paren(introducer.text, introducer.span, iter));
  Cursor inner(group);
  TOLVANE_TRY(Bound b, bound::parse(tolvane::move(group), inner, today));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  return b;
}

// `since(...)` or `before(...)`.
Result<Expr> parse_bounded(Expr::Kind kind, Keyword introducer, Cursor& iter,
                           const time::Today& today) {
  TOLVANE_TRY(Bound b, parse_bound_arg(introducer, iter, today));
  Expr e = Expr::of(kind);
  e.bound = b;
  return e;
}

Result<Expr> parse_not(Keyword introducer, Cursor& iter, int depth, const time::Today& today) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer.text, introducer.span, iter));
  Cursor inner(group);
  // `depth` already counts this `not`; `parse_at` added one before the call.
  TOLVANE_TRY(Expr e, parse_at(inner, depth, today));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  Expr n = Expr::of(Expr::Kind::Not);
  // `eval` reads `list[0]` without a check, so a `Not` must not be returned without its operand.
  n.list.push_back(tolvane::move(e));
  return n;
}

Result<Vec<Expr>> parse_comma_separated(Cursor& iter, int depth, const time::Today& today) {
  Vec<Expr> list;
  for (;;) {
    // Accepts an empty list and a trailing comma: after `stable, beta,` the third round finds
    // nothing left.
    if (iter.peek() == nullptr) break;
    TOLVANE_TRY(Expr e, parse_at(iter, depth, today));
    list.push_back(tolvane::move(e));
    if (iter.peek() == nullptr) break;
    TOLVANE_CHECK(token::parse_punct(iter, ','));
  }
  return list;
}

Result<Vec<Expr>> parse_list_arg(Keyword introducer, Cursor& iter, int depth,
                                 const time::Today& today) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer.text, introducer.span, iter));
  Cursor inner(group);
  return parse_comma_separated(inner, depth, today);
}

// `any(...)` or `all(...)`.
Result<Expr> parse_list(Expr::Kind kind, Keyword introducer, Cursor& iter, int depth,
                        const time::Today& today) {
  TOLVANE_TRY(Vec<Expr> list, parse_list_arg(introducer, iter, depth, today));
  Expr e = Expr::of(kind);
  e.list = tolvane::move(list);
  return e;
}

// The keywords, in the order `parse_at` tells them apart: the selector macros, which open the
// list of macros in src/lib.h, in its order.
enum class Word { Stable, Beta, Nightly, Since, Before, Not, Any, All, Other };
#define TOLVANE_MACRO_NAME(name, fn, kind, gate, reads) name,
constexpr const char* kWords[] = {TOLVANE_MACROS(TOLVANE_MACRO_NAME)};
#undef TOLVANE_MACRO_NAME
// Catches a macro added or removed before `attr`. A swap among the first eight would pass, so
// `Word` must follow their order by hand.
static_assert(StrView(kWords[int(Word::Other)]) == StrView("attr"),
              "the selector macros are the ones before `attr` in src/lib.h");

Result<Expr> parse_at(Cursor& iter, int depth, const time::Today& today) {
  // The keyword is read in place and consumed; only its span is kept.
  const TokenTree* t = iter.peek();
  // Reached for empty input and for the empty group of `not()`; with no token to point at, the
  // error takes the call site.
  if (t == nullptr) return Error(Span::call_site(), kExpectedKeyword);
  Span span = t->span();
  const Ident* ident = t->ident();
  if (ident == nullptr) {
    // The offending token is consumed as well; `span` was copied before and still locates it.
    iter.skip();
    return Error(span, kExpectedKeyword);
  }
  StrView k = ident->to_string();
  auto w = Word::Other;
  for (int i = 0; i < int(Word::Other); ++i) {
    if (k == kWords[i]) {
      w = Word(i);
      break;
    }
  }
  iter.skip();
  // The text comes from `kWords`, not from the token, which has been consumed by now.
  Keyword keyword{w != Word::Other ? kWords[int(w)] : "", span};
  switch (w) {
    case Word::Stable:
      return parse_stable(iter);
    case Word::Beta:
      return Expr::of(Expr::Kind::Beta);
    case Word::Nightly:
      return parse_nightly(iter, today);
    case Word::Since:
      return parse_bounded(Expr::Kind::Since, keyword, iter, today);
    case Word::Before:
      return parse_bounded(Expr::Kind::Before, keyword, iter, today);
    case Word::Other:
      return Error(span, kExpectedKeyword);
    case Word::Not:
    case Word::Any:
    case Word::All:
      break;
  }
  // The outermost keyword has depth 0, so 256 levels use depths 0 to 255 and the 257th is refused
  // before its group is opened. Leaf selectors have returned above, so one may stand inside level
  // 256.
  if (depth >= expr::kMaxDepth) return Error(span, expr::kTooDeep);
  if (w == Word::Not) return parse_not(keyword, iter, depth + 1, today);
  return parse_list(w == Word::Any ? Expr::Kind::Any : Expr::Kind::All, keyword, iter, depth + 1,
                    today);
}

}  // namespace

bool Expr::eval(const Version& v) const {
  switch (kind) {
    case Kind::Stable:
      return v.channel.kind == Channel::Kind::Stable;
    case Kind::Beta:
      return v.channel.kind == Channel::Kind::Beta;
    case Kind::Nightly:
      return v.channel.kind == Channel::Kind::Nightly || v.channel.kind == Channel::Kind::Dev;
    case Kind::Date:
      // Compares the whole channel, so a dev version matches `nightly` but no dated nightly.
      return v.channel == Channel::nightly(date);
    case Kind::Since:
      return ge(v, bound);
    case Kind::Before:
      return lt(v, bound);
    case Kind::Release:
      // Without a patch any patch matches: `stable(1.34)` accepts 1.34.2, `stable(1.34.0)` does
      // not.
      return v.channel.kind == Channel::Kind::Stable && v.minor == release.minor &&
             (!release.patch || v.patch == *release.patch);
    case Kind::Not:
      return !list[0].eval(v);
    case Kind::Any:
      for (const Expr& child : list) {
        if (child.eval(v)) return true;
      }
      // An empty `any()` is false, and an empty `all()` below is true.
      return false;
    case Kind::All:
      for (const Expr& child : list) {
        if (!child.eval(v)) return false;
      }
      return true;
  }
  return false;
}

namespace expr {

Result<Expr> parse(Cursor& iter, const time::Today& today) { return parse_at(iter, 0, today); }

}  // namespace expr
}  // namespace tolvane
