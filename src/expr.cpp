#include "src/expr.h"

#include "src/date.h"
#include "src/token.h"

namespace tolvane {

namespace {

constexpr const char* kExpectedKeyword =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

Result<Expr> parse_at(IterImpl& iter, int depth);

Result<Expr> parse_stable(IterImpl& iter) {
  Optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr::of(Expr::Kind::Stable);
  IterImpl inner(*group);
  TOLVANE_TRY(Release r, release::parse(std::move(*group), inner));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  Expr e = Expr::of(Expr::Kind::Release);
  e.release = r;
  return e;
}

Result<Expr> parse_nightly(IterImpl& iter) {
  Optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr::of(Expr::Kind::Nightly);
  IterImpl inner(*group);
  TOLVANE_TRY(Date d, date::parse(std::move(*group), inner));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  Expr e = Expr::of(Expr::Kind::Date);
  e.date = d;
  return e;
}

Result<Bound> parse_bound_arg(const Ident& introducer, IterImpl& iter) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer, iter));
  IterImpl inner(group);
  TOLVANE_TRY(Bound b, bound::parse(std::move(group), inner));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  return b;
}

// `since(...)` or `before(...)`.
Result<Expr> parse_bounded(Expr::Kind kind, const Ident& introducer, IterImpl& iter) {
  TOLVANE_TRY(Bound b, parse_bound_arg(introducer, iter));
  Expr e = Expr::of(kind);
  e.bound = b;
  return e;
}

Result<Expr> parse_not(const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer, iter));
  IterImpl inner(group);
  TOLVANE_TRY(Expr e, parse_at(inner, depth));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  Expr n = Expr::of(Expr::Kind::Not);
  n.list.push_back(std::move(e));
  return n;
}

Result<Vec<Expr>> parse_comma_separated(IterImpl& iter, int depth) {
  Vec<Expr> list;
  for (;;) {
    if (iter.peek() == nullptr) break;
    TOLVANE_TRY(Expr e, parse_at(iter, depth));
    list.push_back(std::move(e));
    if (iter.peek() == nullptr) break;
    TOLVANE_CHECK(token::parse_punct(iter, ','));
  }
  return list;
}

Result<Vec<Expr>> parse_list_arg(const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer, iter));
  IterImpl inner(group);
  return parse_comma_separated(inner, depth);
}

// `any(...)` or `all(...)`.
Result<Expr> parse_list(Expr::Kind kind, const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(Vec<Expr> list, parse_list_arg(introducer, iter, depth));
  Expr e = Expr::of(kind);
  e.list = std::move(list);
  return e;
}

Result<Expr> parse_at(IterImpl& iter, int depth) {
  Optional<TokenTree> t = iter.next();
  if (!t) return Error(Span::call_site(), kExpectedKeyword);
  const Ident* ident = t->ident();
  if (ident == nullptr) return Error(t->span(), kExpectedKeyword);
  StrView k = ident->to_string();
  if (k == "stable") return parse_stable(iter);
  if (k == "beta") return Expr::of(Expr::Kind::Beta);
  if (k == "nightly") return parse_nightly(iter);
  if (k == "since") return parse_bounded(Expr::Kind::Since, *ident, iter);
  if (k == "before") return parse_bounded(Expr::Kind::Before, *ident, iter);
  bool nests = k == "not" || k == "any" || k == "all";
  if (nests && depth >= expr::kMaxDepth) return Error(ident->span(), expr::kTooDeep);
  if (k == "not") return parse_not(*ident, iter, depth + 1);
  if (k == "any") return parse_list(Expr::Kind::Any, *ident, iter, depth + 1);
  if (k == "all") return parse_list(Expr::Kind::All, *ident, iter, depth + 1);
  return Error(t->span(), kExpectedKeyword);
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
      return v.channel == Channel::nightly(date);
    case Kind::Since:
      return ge(v, bound);
    case Kind::Before:
      return lt(v, bound);
    case Kind::Release:
      return v.channel.kind == Channel::Kind::Stable && v.minor == release.minor &&
             (!release.patch || v.patch == *release.patch);
    case Kind::Not:
      return !list[0].eval(v);
    case Kind::Any:
      for (const Expr& child : list) {
        if (child.eval(v)) return true;
      }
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

Result<Expr> parse(IterImpl& iter) { return parse_at(iter, 0); }

}  // namespace expr
}  // namespace tolvane
