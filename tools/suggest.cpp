/*
 * Finds the word closest to a mistyped one: nearest measures each candidate with distance and
 * keeps the best within a limit that grows with the typed length.
 */
#include "tools/suggest.h"

#include <algorithm>

namespace tolvane::suggest {

namespace {

// The optimal string alignment distance: edits, with a swap of two neighbours one edit.
size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of `a` and the first j of `b`.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearest(std::string_view typed, const std::vector<std::string>& words) {
  // Six typed letters allow two edits, five or fewer one, so `cheque`, three edits from `check`,
  // finds nothing.
  const size_t limit = std::max<size_t>(typed.size() / 3, 1);
  std::string best;
  size_t best_distance = limit + 1;
  for (const std::string& w : words) {
    size_t d = distance(typed, w);
    // Strictly less, so the first word wins a tie.
    if (d < best_distance) {
      best = w;
      best_distance = d;
    }
  }
  return best;
}

}  // namespace tolvane::suggest
