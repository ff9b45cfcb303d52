// Every entry point of the registration table on arbitrary tokens, arguments and compiler
// versions; a violated expansion property aborts like a crash. See expand_check.h.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "testing/expand_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why =
      tolvane::fuzz::check(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!why.empty()) {
    std::fprintf(stderr, "expansion property violated: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
