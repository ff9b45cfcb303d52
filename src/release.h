// A stable release number, 1.minor or 1.minor.patch, and its reader.
#pragma once

#include <cstdint>

#include "src/error.h"
#include "src/iter.h"

namespace tolvane {

struct Release {
  uint16_t minor = 0;
  Optional<uint16_t> patch;
};

namespace release {

// The literal `1.<minor>`, then optionally `.` and the literal `<patch>`; nothing on a misfit.
Optional<Release> try_parse(Cursor& iter);
// As `try_parse`; failure is "expected rustc release number, like 1.31" over the group's contents.
Result<Release> parse(Group group, Cursor& iter);

}  // namespace release
}  // namespace tolvane
