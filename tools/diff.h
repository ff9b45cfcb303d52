// Edits of a text, applied, or shown as a unified diff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::diff {

// Bytes [begin, end) of the original text replaced by `text`.
struct Edit {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
};

// `text` with the edits, which must not overlap, applied.
std::string apply(std::string_view text, const std::vector<Edit>& edits);

// The change that `edits` (sorted, not overlapping) make to `before`, as a unified diff with three
// lines of context, headed `a/<path>` and `b/<path>`; empty when they change nothing. Written from
// the edits themselves: time and memory linear in `before` and the edits.
std::string unified_diff(const std::string& path, std::string_view before,
                         const std::vector<Edit>& edits);

}  // namespace tolvane::diff
