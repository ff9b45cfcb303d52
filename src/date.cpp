/*
 * Prints dates and reads them back from tokens. Reading first takes the shape, three literals
 * around two dashes, then turns each literal's text into a 64-bit number and checks it before
 * narrowing. Printing pads anew, so `2025-1-1` comes back as `2025-01-01`.
 */
#include "src/date.h"

#include "src/time.h"
#include "src/token.h"

namespace tolvane::date {

namespace {

void append_padded(String& out, unsigned value, size_t width) {
  String digits = decimal(value);
  for (size_t n = digits.size(); n < width; ++n) out += '0';
  out += digits;
}

// All decimal digits, at most 64 bits.
Optional<uint64_t> to_u64(const String& text) {
  if (text.empty()) return kNone;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kNone;
    uint64_t digit = uint64_t(c - '0');
    // Stops before the sum can wrap: after 1844674407370955161, a digit of 5 still fits and 6 does
    // not.
    if (value > (UINT64_MAX - digit) / 10) return kNone;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

String to_string(Date d) {
  String out;
  append_padded(out, d.year, 4);
  out += '-';
  append_padded(out, d.month, 2);
  out += '-';
  append_padded(out, d.day, 2);
  return out;
}

Optional<Date> try_parse(Cursor& iter) {
  Result<Literal> year = token::parse_literal(iter);
  if (!year.ok() || !token::parse_punct(iter, '-').ok()) return kNone;
  Result<Literal> month = token::parse_literal(iter);
  if (!month.ok() || !token::parse_punct(iter, '-').ok()) return kNone;
  Result<Literal> day = token::parse_literal(iter);
  if (!day.ok()) return kNone;
  Optional<uint64_t> y = to_u64(year.value().to_string());
  Optional<uint64_t> m = to_u64(month.value().to_string());
  Optional<uint64_t> d = to_u64(day.value().to_string());
  // The limits are tested at full width, since a cast first would turn month 256 into 0, which is
  // accepted here.
  if (!y || !m || !d || *y >= 3000 || *m > 12 || *d > 31) return kNone;
  return Date{uint16_t(*y), uint8_t(*m), uint8_t(*d)};
}

Result<Date> parse(Group group, Cursor& iter, const time::Today& today) {
  if (Optional<Date> d = try_parse(iter)) return *d;
  return Error::group(tolvane::move(group),
                      "expected nightly date, like " + to_string(today.get()));
}

}  // namespace tolvane::date
