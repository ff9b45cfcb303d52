#include "src/release.h"

#include "src/token.h"

namespace tolvane::release {

namespace {

// All decimal digits, leading zeros allowed, at most 65535.
Optional<uint16_t> to_u16(StrView text) {
  if (text.empty()) return kNone;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kNone;
    value = value * 10 + uint32_t(c - '0');
    if (value > 65535) return kNone;
  }
  return uint16_t(value);
}

}  // namespace

namespace {

// Consumes the next token; the number after `prefix` if it is a literal starting with `prefix`.
// Read in place, not copied out: a release number is in nearly every selector.
Optional<uint16_t> number_literal(Cursor& iter, StrView prefix) {
  const TokenTree* t = iter.peek();
  if (t == nullptr) return kNone;
  const Literal* lit = t->literal();
  Optional<uint16_t> n;
  if (lit != nullptr) {
    StrView text = lit->to_string();
    if (text.substr(0, prefix.size()) == prefix) n = to_u16(text.substr(prefix.size()));
  }
  iter.skip();
  return n;
}

}  // namespace

Optional<Release> try_parse(Cursor& iter) {
  Optional<uint16_t> minor = number_literal(iter, "1.");
  if (!minor) return kNone;
  Release r{*minor, kNone};
  if (token::parse_optional_punct(iter, '.')) {
    r.patch = number_literal(iter, "");
    if (!r.patch) return kNone;
  }
  return r;
}

Result<Release> parse(Group group, Cursor& iter) {
  if (Optional<Release> r = try_parse(iter)) return *r;
  return Error::group(tolvane::move(group), "expected rustc release number, like 1.31");
}

}  // namespace tolvane::release
