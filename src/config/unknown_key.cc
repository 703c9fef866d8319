#include "config/unknown_key.h"

#include <algorithm>
#include <vector>

#include "util/text.h"

namespace config {
namespace {

// The edits that turn `a` into `b`, a swap of two neighbours counting as one.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const bool same = util::ascii_lower(a[i - 1]) == util::ascii_lower(b[j - 1]);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && util::ascii_lower(a[i - 1]) == util::ascii_lower(b[j - 2]) &&
          util::ascii_lower(a[i - 2]) == util::ascii_lower(b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

}  // namespace

std::string unknown_key_problem(std::string_view key, std::span<const std::string_view> known) {
  std::string problem = "unknown key " + util::quote(key);
  std::string_view nearest;
  size_t nearest_distance = 0;
  for (std::string_view name : known) {
    // Lengths apart by more than two edits can mend are no match, however long the key.
    if (key.size() > name.size() + 2 || name.size() > key.size() + 2) continue;
    size_t distance = edit_distance(key, name);
    if (nearest.empty() || distance < nearest_distance) {
      nearest = name;
      nearest_distance = distance;
    }
  }
  if (!nearest.empty() && nearest_distance <= 2 && 3 * nearest_distance <= key.size() + 1) {
    problem += " (did you mean " + util::quote(nearest) + "?)";
  }
  return problem;
}

}  // namespace config
