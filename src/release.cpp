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

Optional<Release> try_parse(IterImpl& iter) {
  Result<Literal> lit = token::parse_literal(iter);
  if (!lit.ok()) return kNone;
  StrView text = lit.value().to_string();
  if (text.substr(0, 2) != "1.") return kNone;
  Optional<uint16_t> minor = to_u16(text.substr(2));
  if (!minor) return kNone;
  Release r{*minor, kNone};
  if (token::parse_optional_punct(iter, '.')) {
    Result<Literal> patch = token::parse_literal(iter);
    if (!patch.ok()) return kNone;
    r.patch = to_u16(patch.value().to_string());
    if (!r.patch) return kNone;
  }
  return r;
}

Result<Release> parse(Group group, IterImpl& iter) {
  if (Optional<Release> r = try_parse(iter)) return *r;
  return Error::group(std::move(group), "expected rustc release number, like 1.31");
}

}  // namespace tolvane::release
