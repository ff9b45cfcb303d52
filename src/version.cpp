#include "src/version.h"

// Defines TOLVANE_RUSTC_VERSION_TEXT (what `rustc --version` printed for the compiler that builds
// the plug-in) and TOLVANE_NIGHTLY_DATE (the nightly's own date, or ""). The build writes it.
#include "src/version_text.h"
#include "tolvane_host_version.inc"

namespace tolvane {

namespace {

constexpr Optional<Date> kNightlyDate = version::parse_iso_date(TOLVANE_NIGHTLY_DATE);
static_assert(kNightlyDate.has_value() || StrView(TOLVANE_NIGHTLY_DATE).empty(),
              "tolvane: cannot read the nightly date: " TOLVANE_NIGHTLY_DATE);

constexpr Optional<Version> kHost =
    version::parse_rustc_version(TOLVANE_RUSTC_VERSION_TEXT, kNightlyDate);
static_assert(kHost.has_value(),
              "tolvane: cannot read the output of `rustc --version`: " TOLVANE_RUSTC_VERSION_TEXT);

}  // namespace

const Version HOST_COMPILER_VERSION = *kHost;

const char* const HOST_COMPILER_VERSION_TEXT = TOLVANE_RUSTC_VERSION_TEXT;

}  // namespace tolvane
