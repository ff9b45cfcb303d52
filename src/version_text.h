// The readers of a compiler version's texts: what `rustc --version` prints, and a nightly's
// `YYYY-MM-DD`. Apart from src/version.h, which every source includes, since only the plug-in's
// own version and the tools read such text.
#pragma once

#include <cstdint>

#include "src/version.h"

namespace tolvane {

namespace version {

namespace detail {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most `max` from the front of `s`, advancing it.
constexpr Optional<uint32_t> take_number(StrView& s, uint32_t max) {
  size_t n = 0;
  uint64_t value = 0;
  while (n < s.size() && is_digit(s[n])) {
    value = value * 10 + uint64_t(s[n] - '0');
    if (value > max) return kNone;
    ++n;
  }
  if (n == 0) return kNone;
  s.remove_prefix(n);
  return uint32_t(value);
}

constexpr bool take(StrView& s, StrView prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// `YYYY-MM-DD` at the front of `s`, a real calendar date.
constexpr Optional<Date> take_date(StrView& s) {
  StrView t = s;
  auto y = take_number(t, 9999);
  if (!y || !take(t, "-")) return kNone;
  auto m = take_number(t, 12);
  if (!m || !take(t, "-")) return kNone;
  auto d = take_number(t, 31);
  if (!d) return kNone;
  Date date{uint16_t(*y), uint8_t(*m), uint8_t(*d)};
  if (!date::is_real(date)) return kNone;
  s = t;
  return date;
}

}  // namespace detail

// Reads the first line of `rustc --version` output: `rustc 1.M.P[-beta[.N]|-nightly|-dev]`,
// then optionally ` (<hash> <commit date>)` and anything else. For a nightly the channel date is
// `nightly_date` when given, else the commit date plus one day; with neither it counts as Dev.
// Nothing when the text is not of that form.
constexpr Optional<Version> parse_rustc_version(StrView text, Optional<Date> nightly_date = {}) {
  using namespace detail;
  StrView s = text.substr(0, text.find('\n'));
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  if (!take(s, "rustc ") || !take(s, "1.")) return kNone;
  auto minor = take_number(s, 65535);
  if (!minor || !take(s, ".")) return kNone;
  auto patch = take_number(s, 65535);
  if (!patch) return kNone;
  Version v{uint16_t(*minor), uint16_t(*patch), Channel::stable()};
  bool nightly = false;
  if (take(s, "-beta")) {
    if (take(s, ".") && !take_number(s, 0xFFFFFFFFu)) return kNone;
    v.channel = Channel::beta();
  } else if (take(s, "-nightly")) {
    nightly = true;
  } else if (take(s, "-dev")) {
    v.channel = Channel::dev();
  }
  if (!s.empty() && s.front() != ' ') return kNone;
  Optional<Date> commit;
  if (take(s, " (")) {
    size_t close = s.find(')');
    if (close == StrView::npos) return kNone;
    StrView inside = s.substr(0, close);
    size_t space = inside.rfind(' ');
    if (space != StrView::npos) {
      StrView d = inside.substr(space + 1);
      auto parsed = take_date(d);
      if (parsed && d.empty()) commit = parsed;
    }
  }
  if (nightly) {
    if (nightly_date) {
      v.channel = Channel::nightly(*nightly_date);
    } else if (commit) {
      v.channel = Channel::nightly(date::next_day(*commit));
    } else {
      v.channel = Channel::dev();
    }
  }
  return v;
}

// A `YYYY-MM-DD` real calendar date and nothing else.
constexpr Optional<Date> parse_iso_date(StrView text) {
  auto d = detail::take_date(text);
  if (!d || !text.empty()) return kNone;
  return d;
}

}  // namespace version

}  // namespace tolvane
