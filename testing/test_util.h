// Helpers shared by the core's tests: everything of token_source.h, plus the cursor's flat view
// of a stream and renderings of versions, releases, bounds and selectors.
#pragma once

#include <cstdint>
#include <string>

#include "src/bound.h"
#include "src/date.h"
#include "src/error.h"
#include "src/expr.h"
#include "src/iter.h"
#include "src/release.h"
#include "src/time.h"
#include "src/version.h"
#include "testing/token_source.h"

namespace tolvane::test {

// The example date of the date messages in the tests, whatever the clock and the environment say;
// not the fallback's, so that a message shows it only when it was passed.
inline const time::Today kToday = time::Today::fixed(Date{2024, 9, 5});

// Every token the cursor yields for `stream`: invisible groups dissolved, with spans.
inline std::string flat_dump(TokenStream stream) {
  return std::string(dump(Cursor(std::move(stream)).drain(), true));
}

inline Version stable_v(uint16_t minor, uint16_t patch = 0) {
  return Version{minor, patch, Channel::stable()};
}
inline Version beta_v(uint16_t minor, uint16_t patch = 0) {
  return Version{minor, patch, Channel::beta()};
}
inline Version nightly_v(uint16_t minor, uint16_t patch, Date d) {
  return Version{minor, patch, Channel::nightly(d)};
}
inline Version dev_v(uint16_t minor, uint16_t patch = 0) {
  return Version{minor, patch, Channel::dev()};
}

// "1.34.2 stable", "1.97.0 nightly 2026-05-20", "1.97.0 dev".
inline std::string to_string(const Version& v) {
  std::string out = "1." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  switch (v.channel.kind) {
    case Channel::Kind::Stable:
      return out + " stable";
    case Channel::Kind::Beta:
      return out + " beta";
    case Channel::Kind::Nightly:
      return out + " nightly " + std::string(date::to_string(v.channel.date));
    case Channel::Kind::Dev:
      return out + " dev";
  }
  return out + " ?";
}

// "1.31" without a patch, "1.31.0" with one.
inline std::string to_string(const Release& r) {
  std::string out = "1." + std::to_string(r.minor);
  if (r.patch) out += "." + std::to_string(*r.patch);
  return out;
}

inline std::string to_string(const Bound& b) {
  return b.kind == Bound::Kind::Stable ? to_string(b.release)
                                       : std::string(date::to_string(b.date));
}

// A selector written back in its source form: `any(stable, since(1.34))`.
inline std::string to_string(const Expr& e) {
  auto list = [](const Vec<Expr>& l) {
    std::string out;
    for (const Expr& child : l) out += (out.empty() ? "" : ", ") + to_string(child);
    return out;
  };
  switch (e.kind) {
    case Expr::Kind::Stable:
      return "stable";
    case Expr::Kind::Beta:
      return "beta";
    case Expr::Kind::Nightly:
      return "nightly";
    case Expr::Kind::Date:
      return "nightly(" + std::string(date::to_string(e.date)) + ")";
    case Expr::Kind::Since:
      return "since(" + to_string(e.bound) + ")";
    case Expr::Kind::Before:
      return "before(" + to_string(e.bound) + ")";
    case Expr::Kind::Release:
      return "stable(" + to_string(e.release) + ")";
    case Expr::Kind::Not:
      return "not(" + list(e.list) + ")";
    case Expr::Kind::Any:
      return "any(" + list(e.list) + ")";
    case Expr::Kind::All:
      return "all(" + list(e.list) + ")";
  }
  return "?";
}

}  // namespace tolvane::test
