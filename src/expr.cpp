#include "src/expr.h"

#include <string_view>

#include "src/date.h"
#include "src/token.h"

namespace tolvane {

namespace {

constexpr const char* kExpectedKeyword =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

Result<Expr> parse_at(IterImpl& iter, int depth);

Result<Expr> parse_stable(IterImpl& iter) {
  std::optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr{Expr::Stable{}};
  IterImpl inner(group->stream());
  TOLVANE_TRY(Release r, release::parse(std::move(*group), inner));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  return Expr{Expr::Release{r}};
}

Result<Expr> parse_nightly(IterImpl& iter) {
  std::optional<Group> group = token::parse_optional_paren(iter);
  if (!group) return Expr{Expr::Nightly{}};
  IterImpl inner(group->stream());
  TOLVANE_TRY(Date d, date::parse(std::move(*group), inner));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  return Expr{Expr::Date{d}};
}

Result<Bound> parse_bound_arg(const Ident& introducer, IterImpl& iter) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer, iter));
  IterImpl inner(group.stream());
  TOLVANE_TRY(Bound b, bound::parse(std::move(group), inner));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  return b;
}

Result<Expr> parse_since(const Ident& introducer, IterImpl& iter) {
  TOLVANE_TRY(Bound b, parse_bound_arg(introducer, iter));
  return Expr{Expr::Since{b}};
}

Result<Expr> parse_before(const Ident& introducer, IterImpl& iter) {
  TOLVANE_TRY(Bound b, parse_bound_arg(introducer, iter));
  return Expr{Expr::Before{b}};
}

Result<Expr> parse_not(const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer, iter));
  IterImpl inner(group.stream());
  TOLVANE_TRY(Expr e, parse_at(inner, depth));
  (void)token::parse_optional_punct(inner, ',');
  TOLVANE_CHECK(token::parse_end(inner));
  return Expr{Expr::Not{std::make_unique<Expr>(std::move(e))}};
}

Result<std::vector<Expr>> parse_comma_separated(IterImpl& iter, int depth) {
  std::vector<Expr> list;
  for (;;) {
    if (iter.peek() == nullptr) break;
    TOLVANE_TRY(Expr e, parse_at(iter, depth));
    list.push_back(std::move(e));
    if (iter.peek() == nullptr) break;
    TOLVANE_CHECK(token::parse_punct(iter, ','));
  }
  return list;
}

Result<std::vector<Expr>> parse_list_arg(const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(Group group, token::parse_paren(introducer, iter));
  IterImpl inner(group.stream());
  return parse_comma_separated(inner, depth);
}

Result<Expr> parse_any(const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(std::vector<Expr> list, parse_list_arg(introducer, iter, depth));
  return Expr{Expr::Any{std::move(list)}};
}

Result<Expr> parse_all(const Ident& introducer, IterImpl& iter, int depth) {
  TOLVANE_TRY(std::vector<Expr> list, parse_list_arg(introducer, iter, depth));
  return Expr{Expr::All{std::move(list)}};
}

Result<Expr> parse_at(IterImpl& iter, int depth) {
  std::optional<TokenTree> t = iter.next();
  if (!t) return Error(Span::call_site(), kExpectedKeyword);
  const Ident* ident = t->ident();
  if (ident == nullptr) return Error(t->span(), kExpectedKeyword);
  const std::string& k = ident->to_string();
  if (k == "stable") return parse_stable(iter);
  if (k == "beta") return Expr{Expr::Beta{}};
  if (k == "nightly") return parse_nightly(iter);
  if (k == "since") return parse_since(*ident, iter);
  if (k == "before") return parse_before(*ident, iter);
  bool nests = k == "not" || k == "any" || k == "all";
  if (nests && depth >= expr::kMaxDepth) return Error(ident->span(), expr::kTooDeep);
  if (k == "not") return parse_not(*ident, iter, depth + 1);
  if (k == "any") return parse_any(*ident, iter, depth + 1);
  if (k == "all") return parse_all(*ident, iter, depth + 1);
  return Error(t->span(), kExpectedKeyword);
}

struct Evaluator {
  const Version& v;

  bool operator()(const Expr::Stable&) const { return v.channel.kind == Channel::Kind::Stable; }
  bool operator()(const Expr::Beta&) const { return v.channel.kind == Channel::Kind::Beta; }
  bool operator()(const Expr::Nightly&) const {
    return v.channel.kind == Channel::Kind::Nightly || v.channel.kind == Channel::Kind::Dev;
  }
  bool operator()(const Expr::Date& e) const { return v.channel == Channel::nightly(e.date); }
  bool operator()(const Expr::Since& e) const { return ge(v, e.bound); }
  bool operator()(const Expr::Before& e) const { return lt(v, e.bound); }
  bool operator()(const Expr::Release& e) const {
    return v.channel.kind == Channel::Kind::Stable && v.minor == e.release.minor &&
           (!e.release.patch || v.patch == *e.release.patch);
  }
  bool operator()(const Expr::Not& e) const { return !e.inner->eval(v); }
  bool operator()(const Expr::Any& e) const {
    for (const Expr& child : e.list) {
      if (child.eval(v)) return true;
    }
    return false;
  }
  bool operator()(const Expr::All& e) const {
    for (const Expr& child : e.list) {
      if (!child.eval(v)) return false;
    }
    return true;
  }
};

}  // namespace

bool Expr::eval(const Version& v) const { return std::visit(Evaluator{v}, node); }

namespace expr {

Result<Expr> parse(IterImpl& iter) { return parse_at(iter, 0); }

}  // namespace expr
}  // namespace tolvane
