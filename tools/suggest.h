// What a mistyped word most likely meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane::suggest {

// The word of `words` within a third of `typed`'s length (at least one) in edits (inserting,
// removing or changing a character, or swapping two beside each other) of `typed`, the
// first of the nearest; empty when none is that near.
std::string nearest(std::string_view typed, const std::vector<std::string>& words);

}  // namespace tolvane::suggest
