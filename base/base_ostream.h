// Streaming of the plug-in's string types, for tests and tools, which may use <ostream>.
#pragma once

#include <ostream>

#include "base/base.h"

namespace tolvane {

inline std::ostream& operator<<(std::ostream& os, StrView s) {
  return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}
inline std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.view(); }

}  // namespace tolvane
