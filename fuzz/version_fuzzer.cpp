// The readers of compiler versions: the `rustc --version` text parser and the ISO date parser
// on the raw bytes, the release, date and bound readers on the bytes lexed into tokens, and the
// ordering of versions against bounds, each against a model of what it must accept.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/bound.h"
#include "src/date.h"
#include "src/iter.h"
#include "src/lib.h"
#include "src/release.h"
#include "src/time.h"
#include "src/version.h"
#include "src/version_text.h"
#include "testing/token_text.h"

namespace tolvane::fuzz {

// The example date the messages checked here are made with.
const time::Today kToday = time::Today::fixed(Date{2025, 2, 25});

namespace {

bool operator==(const Version& a, const Version& b) {
  return a.minor == b.minor && a.patch == b.patch && a.channel == b.channel;
}

// The month is tested first, so days_in_month is asked only about months 1 to 12. For February
// 2024 it allows day 29 and refuses day 30.
bool is_real_date(Date d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= date::days_in_month(d.year, d.month);
}

// Returns an empty string when the properties hold, otherwise a description of the first one
// broken. The other checks here follow the same convention, and the entry point aborts on a
// non-empty result.
std::string check_version_text(std::string_view text) {
  std::optional<Date> given(version::parse_iso_date("2024-02-29"));
  // Two rounds: one without a nightly date from outside and one with a leap day supplied, so both
  // uses of the optional argument are covered.
  for (std::optional<Date> nightly_date : {std::optional<Date>(), given}) {
    std::optional<Version> v(
        version::parse_rustc_version(StrView(text), Optional<Date>(nightly_date)));
    // Parsing the first line alone must give the same answer as the full text. Without a newline,
    // find returns npos and substr keeps the whole text.
    std::optional<Version> line(version::parse_rustc_version(
        StrView(text.substr(0, text.find('\n'))), Optional<Date>(nightly_date)));
    if (v.has_value() != line.has_value() || (v && !(*v == *line))) {
      return "the version depends on more than the first line";
    }
    // A refusal needs no further test, since the properties below concern accepted versions.
    if (!v) continue;
    if (text.substr(0, 8) != "rustc 1.") return "a version without `rustc 1.`";
    // Printed again in the plainest form, it reads back as the same version.
    std::string again = "rustc 1." + std::to_string(v->minor) + "." + std::to_string(v->patch);
    // The text rebuilt here carries no date, so a nightly's date is handed back through the second
    // argument of the parser; for the other channels it stays empty.
    std::optional<Date> date;
    switch (v->channel.kind) {
      case Channel::Kind::Stable:
        break;
      case Channel::Kind::Beta:
        again += "-beta";
        break;
      case Channel::Kind::Dev:
        again += "-dev";
        break;
      case Channel::Kind::Nightly:
        again += "-nightly";
        date = v->channel.date;
        if (!is_real_date(*date)) return "a nightly dated " + std::string(date::to_string(*date));
        break;
    }
    std::optional<Version> back(version::parse_rustc_version(StrView(again), Optional<Date>(date)));
    if (!back || !(*back == *v)) return "`" + again + "` does not read back";
  }
  if (std::optional<Date> d = std::optional<Date>(version::parse_iso_date(StrView(text)))) {
    if (!is_real_date(*d)) return "parse_iso_date gave " + std::string(date::to_string(*d));
    // Printing an accepted date and parsing it again must give the same date.
    std::optional<Date> back(version::parse_iso_date(date::to_string(*d)));
    if (!back || *back != *d)
      return "parse_iso_date does not read back " + std::string(date::to_string(*d));
    // Only digits and dashes may occur in accepted text, so a date followed by a newline must be
    // refused.
    for (char c : text) {
      if (c != '-' && (c < '0' || c > '9')) return "parse_iso_date accepted a stray character";
    }
  }
  return "";
}

// A number of digits only, leading zeros allowed, at most `max`.
std::optional<uint64_t> digits(const std::string& s, uint64_t max) {
  // No digits is not zero: "1." leaves an empty rest after its prefix and is refused here.
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so v * 10 + digit can neither pass max nor wrap. With max 65535
    // and v 6553, a next digit 5 gives the limit 6553 and passes, while 6 gives 6552 and is
    // refused. The subtraction needs max to be at least 9, which holds for both limits used below.
    if (v > (max - uint64_t(c - '0')) / 10) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  return v;
}

// Gives nothing both past the end and for a tree that is not a literal, so callers may ask for an
// index without testing the size.
std::optional<std::string> literal_text(const std::vector<TokenTree>& t, size_t i) {
  if (i < t.size() && t[i].literal() != nullptr) return std::string(t[i].literal()->to_string());
  return std::nullopt;
}

// What `release::try_parse` must read from the cursor's trees, and how many it takes.
std::optional<std::pair<Release, size_t>> release_model(const std::vector<TokenTree>& t) {
  std::optional<std::string> first = literal_text(t, 0);
  // A release such as 1.31 arrives as one literal, so the major number and the dot are cut off as
  // text and the rest must be digits.
  if (!first || first->substr(0, 2) != "1.") return std::nullopt;
  std::optional<uint64_t> minor = digits(first->substr(2), 65535);
  if (!minor) return std::nullopt;
  Release r{uint16_t(*minor), kNone};
  // Without a dot the release ends after one tree. For 1.31.0 the trees are `1.31`, `.` and `0`,
  // so three are taken.
  if (t.size() < 2 || !t[1].is_punct('.')) return std::pair(r, size_t(1));
  std::optional<std::string> patch = literal_text(t, 2);
  // Once the dot is there, a patch number must follow; the shorter release is not used as a
  // fallback.
  if (!patch) return std::nullopt;
  std::optional<uint64_t> p = digits(*patch, 65535);
  if (!p) return std::nullopt;
  r.patch = uint16_t(*p);
  return std::pair(r, size_t(3));
}

std::optional<Date> date_model(const std::vector<TokenTree>& t) {
  std::optional<std::string> y = literal_text(t, 0);
  std::optional<std::string> m = literal_text(t, 2);
  std::optional<std::string> d = literal_text(t, 4);
  // The literal at index 4 is tested before the dashes, so the trees at 1 and 3 are known to exist
  // when they are read.
  if (!y || !m || !d || !t[1].is_punct('-') || !t[3].is_punct('-')) return std::nullopt;
  std::optional<uint64_t> yv = digits(*y, UINT64_MAX), mv = digits(*m, UINT64_MAX),
                          dv = digits(*d, UINT64_MAX);
  // Only upper limits apply, so this reader takes 2025-02-31 and a month 0, unlike the ISO parser
  // checked above. The limits also make the narrowing casts below lossless.
  if (!yv || !mv || !dv || *yv >= 3000 || *mv > 12 || *dv > 31) return std::nullopt;
  return Date{uint16_t(*yv), uint8_t(*mv), uint8_t(*dv)};
}

bool same_release(const Release& a, const Release& b) {
  return a.minor == b.minor && a.patch == b.patch;
}

// The spans `Error::group` gives for a group: its first and last top-level tree, or itself.
std::pair<Span, Span> group_spans(const Group& g) {
  std::vector<TokenTree> t(g.stream().trees());
  if (t.empty()) return {g.span(), g.span()};
  return {t.front().span(), t.back().span()};
}

std::string check_error(const Error& e, const Group& g, const std::string& msg) {
  auto [begin, end] = group_spans(g);
  // The span matters as much as the words: the error must cover the group's contents from first to
  // last tree.
  if (e.msg != StrView(msg) || e.begin != begin || e.end != end) {
    return "error \"" + std::string(e.msg) + "\" @" + std::to_string(e.begin.id) + ".." +
           std::to_string(e.end.id) + ", wanted \"" + msg + "\"";
  }
  return "";
}

// After a successful read of `n` trees, the cursor stands at tree `n`.
bool stands_at(Cursor& it, const std::vector<TokenTree>& t, size_t n) {
  const TokenTree* next = it.peek();
  if (n >= t.size()) return next == nullptr;
  return next != nullptr && same_token(*next, t[n]);
}

// Lexes the bytes into a group and runs the three readers over it. What the models read from the
// trees decides whether each must succeed, what it must return and which error it must give.
std::string check_readers(std::string_view text) {
  SpanCounter spans;
  // Taken before lexing, so the group has a span of its own, and an error about an empty group can
  // be checked against it.
  Span group_span = spans.take();
  TokenStream contents = lex(text, spans);
  Group group(Delimiter::Parenthesis, contents);
  group.set_span(group_span);
  std::vector<TokenTree> t = flatten(contents);

  std::optional<std::pair<Release, size_t>> want_release = release_model(t);
  {
    // Each read starts with a new cursor, because a successful one moves it forward.
    Cursor it(contents);
    std::optional<Release> r(release::try_parse(it));
    if (r.has_value() != want_release.has_value()) return "release::try_parse misread";
    // The value alone is not enough: a cursor left at the wrong tree would mislead whoever reads
    // on after the release.
    if (r && (!same_release(*r, want_release->first) || !stands_at(it, t, want_release->second))) {
      return "release::try_parse read the wrong release";
    }
    Cursor again(contents);
    Result<Release> p = release::parse(group, again);
    if (p.ok() != r.has_value()) return "release::parse disagrees with try_parse";
    if (!p.ok()) {
      std::string why = check_error(p.error(), group, "expected rustc release number, like 1.31");
      if (!why.empty()) return "release::parse: " + why;
    }
  }
  // A date is five trees: year, dash, month, dash, day.
  std::optional<Date> want_date = t.size() >= 5 ? date_model(t) : std::nullopt;
  {
    Cursor it(contents);
    std::optional<Date> d(date::try_parse(it));
    if (d.has_value() != want_date.has_value()) return "date::try_parse misread";
    if (d && (*d != *want_date || !stands_at(it, t, 5)))
      return "date::try_parse read the wrong date";
    Cursor again(contents);
    // The fixed day makes the example in the error message constant, so it can be compared as
    // text.
    Result<Date> p = date::parse(group, again, kToday);
    if (p.ok() != d.has_value()) return "date::parse disagrees with try_parse";
    if (!p.ok()) {
      std::string why = check_error(p.error(), group, "expected nightly date, like 2025-02-25");
      if (!why.empty()) return "date::parse: " + why;
    }
  }
  {
    Cursor it(contents);
    Result<Bound> b = bound::parse(group, it, kToday);
    std::optional<std::string> first = literal_text(t, 0);
    // The first character of the first literal decides which reading is due. `1.85` has a dot and
    // goes to the release model, `2025` has none and goes to the date model, and a string literal
    // starts with a quote and must get the general message.
    bool numeric = first && !first->empty() && (*first)[0] >= '0' && (*first)[0] <= '9';
    if (!numeric) {
      if (b.ok()) return "bound::parse took a bound that starts with no number";
      std::string why =
          check_error(b.error(), group,
                      "expected rustc release number like 1.85, or nightly date like 2025-02-25");
      if (!why.empty()) return "bound::parse: " + why;
    } else if (first->find('.') != std::string::npos) {
      // `2.5` comes here as well because of its dot; the release model refuses it, so the bound
      // must be refused too.
      if (b.ok() != want_release.has_value()) return "bound::parse misread a release";
      if (b.ok() && (b.value().kind != Bound::Kind::Stable ||
                     !same_release(b.value().release, want_release->first))) {
        return "bound::parse read the wrong release";
      }
    } else {
      if (b.ok() != want_date.has_value()) return "bound::parse misread a date";
      if (b.ok() && (b.value().kind != Bound::Kind::Nightly || b.value().date != *want_date)) {
        return "bound::parse read the wrong date";
      }
    }
  }
  return "";
}

// A version and a bound from the first bytes, and the ordering they must have.
std::string check_ordering(std::string_view data) {
  // Zero-filled, so an input shorter than 12 bytes still gives a complete version and bound.
  uint8_t b[12] = {};
  for (size_t i = 0; i < sizeof b && i < data.size(); ++i) b[i] = uint8_t(data[i]);
  // Low byte first: the bytes 0x34 and 0x12 give 0x1234.
  auto u16 = [&](int i) { return uint16_t(b[i] | b[i + 1] << 8); };
  // Small numbers most of the time, so that versions and bounds meet; any number sometimes.
  auto number = [&](int i) { return b[11] & 1 ? u16(i) : uint16_t(u16(i) % 8); };
  Version v;
  v.minor = number(0);
  v.patch = number(2);
  // Month and day come from the same byte: 59 gives month 7 and day 27. The date need not exist in
  // the calendar, as only its order counts, and its parts stay within the limits of the date
  // reader used further down.
  Date vd{uint16_t(2020 + b[4] % 4), uint8_t(b[5] % 13), uint8_t(b[5] % 32)};
  switch (b[6] % 4) {
    case 0:
      v.channel = Channel::stable();
      break;
    case 1:
      v.channel = Channel::beta();
      break;
    case 2:
      v.channel = Channel::nightly(vd);
      break;
    default:
      v.channel = Channel::dev();
      break;
  }
  Bound bound;
  Date bd{uint16_t(2020 + b[7] % 4), uint8_t(b[8] % 13), uint8_t(b[8] % 32)};
  // The bits of b[9] steer the bound: bit 0 selects a nightly date, and bit 1 then reuses the
  // version's own date so that equality is reached often.
  if (b[9] & 1) {
    bound = Bound::nightly(b[9] & 2 ? vd : bd);
  } else {
    Release r{number(7), kNone};
    // For a release, bit 1 adds a patch, bit 2 takes it from the version and bit 3 takes the
    // minor. The value 14 sets these three and clears bit 0, which makes the bound equal to the
    // version.
    if (b[9] & 2) r.patch = b[9] & 4 ? v.patch : uint16_t(b[10] % 8);
    if (b[9] & 8) r.minor = v.minor;
    bound = Bound::stable(r);
  }

  std::optional<Ordering> o(partial_cmp(v, bound));
  if (!o) return "no ordering";
  Ordering want;
  auto cmp = [](auto x, auto y) {
    return x < y ? Ordering::Less : y < x ? Ordering::Greater : Ordering::Equal;
  };
  if (bound.kind == Bound::Kind::Stable) {
    // Minor and patch are packed into one number; a patch fits in 16 bits and cannot spill into
    // the minor. Version 1.31.2 gives 2031618 and the bound 1.31, with its patch read as 0, gives
    // 2031616, so the version is greater. The channel plays no part.
    want = cmp(uint32_t(v.minor) << 16 | v.patch,
               uint32_t(bound.release.minor) << 16 | bound.release.patch.value_or(0));
  } else if (v.channel.kind == Channel::Kind::Nightly) {
    want = cmp(v.channel.date, bound.date);
  } else {
    // These channels have no date to compare: dev counts as later than any date, stable and beta
    // as earlier.
    want = v.channel.kind == Channel::Kind::Dev ? Ordering::Greater : Ordering::Less;
  }
  if (*o != want) return "partial_cmp gives the wrong ordering";
  // Exactly one of the two must hold; equality belongs to ge.
  if (ge(v, bound) == lt(v, bound)) return "ge and lt agree";
  if (ge(v, bound) != (*o != Ordering::Less)) return "ge does not follow the ordering";

  // Through the entry points, with the bound written as tokens: `before` negates `since`.
  SpanCounter spans;
  TokenStream args;
  auto literal = [&](unsigned n) {
    args.push(Literal::from_source(StrView(std::to_string(n)), spans.take()));
  };
  auto punct = [&](char c) {
    Punct p(static_cast<char32_t>(c), Spacing::Alone);
    p.set_span(spans.take());
    args.push(std::move(p));
  };
  // Writes the bound in the shape the readers expect, with `1.31` as one literal and the patch as
  // a dot and a second literal. Month and day are written without leading zeros.
  if (bound.kind == Bound::Kind::Stable) {
    args.push(
        Literal::from_source(StrView("1." + std::to_string(bound.release.minor)), spans.take()));
    if (bound.release.patch) {
      punct('.');
      literal(*bound.release.patch);
    }
  } else {
    literal(bound.date.year);
    punct('-');
    literal(bound.date.month);
    punct('-');
    literal(bound.date.day);
  }
  // The item is a single identifier, so it is not empty itself, and an empty result means that the
  // entry point dropped it.
  TokenStream item(Ident("fn", spans.take()));
  bool since = !lib::since(args, item, v).is_empty();
  bool before = !lib::before(args, item, v).is_empty();
  if (since != ge(v, bound) || before != lt(v, bound)) {
    return "since/before of " + std::string(dump(args)) + " disagree with ge/lt";
  }
  return "";
}

}  // namespace
}  // namespace tolvane::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane::fuzz;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The three checks get the same bytes, each reading them in its own way, and the first one to
  // report a problem stops the process.
  for (auto check : {check_version_text, check_readers, check_ordering}) {
    std::string why = check(text);
    if (!why.empty()) {
      std::fprintf(stderr, "version property violated: %s\n", why.c_str());
      std::abort();
    }
  }
  return 0;
}
