#include "src/release.h"

#include <string_view>

#include "src/token.h"

namespace tolvane::release {

namespace {

// All decimal digits, leading zeros allowed, at most 65535.
std::optional<uint16_t> to_u16(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return uint16_t(value);
}

}  // namespace

std::optional<Release> try_parse(IterImpl& iter) {
  Result<Literal> lit = token::parse_literal(iter);
  if (!lit.ok()) return std::nullopt;
  std::string_view text = lit.value().to_string();
  if (text.substr(0, 2) != "1.") return std::nullopt;
  std::optional<uint16_t> minor = to_u16(text.substr(2));
  if (!minor) return std::nullopt;
  Release r{*minor, std::nullopt};
  if (token::parse_optional_punct(iter, '.')) {
    Result<Literal> patch = token::parse_literal(iter);
    if (!patch.ok()) return std::nullopt;
    r.patch = to_u16(patch.value().to_string());
    if (!r.patch) return std::nullopt;
  }
  return r;
}

Result<Release> parse(Group group, IterImpl& iter) {
  if (std::optional<Release> r = try_parse(iter)) return *r;
  return Error::group(std::move(group), "expected rustc release number, like 1.31");
}

}  // namespace tolvane::release
