// Compiler versions and channels, and the version of the compiler that built the plug-in. Their
// readers from text are in src/version_text.h.
#pragma once

#include <cstdint>

#include "src/date.h"

namespace tolvane {

// Stable, Beta, Nightly (with its date) or Dev; `date` means something only for Nightly.
struct Channel {
  enum class Kind : uint8_t { Stable, Beta, Nightly, Dev };
  Kind kind = Kind::Stable;
  Date date;

  static constexpr Channel stable() { return Channel{Kind::Stable, {}}; }
  static constexpr Channel beta() { return Channel{Kind::Beta, {}}; }
  static constexpr Channel nightly(Date d) { return Channel{Kind::Nightly, d}; }
  static constexpr Channel dev() { return Channel{Kind::Dev, {}}; }

  friend constexpr bool operator==(Channel a, Channel b) {
    return a.kind == b.kind && (a.kind != Kind::Nightly || a.date == b.date);
  }
  friend constexpr bool operator!=(Channel a, Channel b) { return !(a == b); }
};

// 1.minor.patch on a channel; the leading 1 is implied.
struct Version {
  uint16_t minor = 0;
  uint16_t patch = 0;
  Channel channel;
};

// The version of the compiler that built the plug-in; every selector is evaluated against it.
extern const Version HOST_COMPILER_VERSION;

// What `rustc --version` printed for that compiler, as the build read it.
extern const char* const HOST_COMPILER_VERSION_TEXT;

}  // namespace tolvane
