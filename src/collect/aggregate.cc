#include "collect/aggregate.h"

#include <cmath>
#include <limits>

namespace collect {

namespace {

// Only non-negative samples are added, so a total that outgrows 64 bits is a very large one:
// it stays at the largest value instead of wrapping into a negative one.
int64_t saturating_add(int64_t a, int64_t b) {
  int64_t total = 0;
  return __builtin_add_overflow(a, b, &total) ? std::numeric_limits<int64_t>::max() : total;
}

}  // namespace

int64_t min(std::span<const int64_t> samples) {
  int64_t result = -1;
  for (int64_t s : samples) {
    if (s < 0) continue;
    if (result == -1 || s < result) result = s;
  }
  return result;
}

int64_t max(std::span<const int64_t> samples) {
  int64_t result = -1;
  for (int64_t s : samples) {
    if (s < 0) continue;
    if (result == -1 || s > result) result = s;
  }
  return result;
}

int64_t sum(std::span<const int64_t> samples) {
  int64_t total = 0;
  for (int64_t s : samples) {
    if (s > 0) total = saturating_add(total, s);
  }
  return total;
}

int64_t average(std::span<const int64_t> samples) {
  // Wide enough for any count of 64-bit samples, and exact where a 64-bit total would be.
  __int128 total = 0;
  int64_t n = 0;
  for (int64_t s : samples) {
    if (s < 0) continue;
    total += s;
    ++n;
  }
  if (n == 0) return -1;
  double rounded = std::floor(static_cast<double>(total) / static_cast<double>(n) + 0.5);
  // An average of samples just below 2^63 rounds to 2^63 in double precision.
  if (rounded >= 0x1p63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(rounded);
}

Rollup rollup_of(std::string_view name) {
  if (name.ends_with(".average")) return Rollup::average;
  if (name.ends_with(".maximum")) return Rollup::maximum;
  if (name.ends_with(".minimum")) return Rollup::minimum;
  if (name.ends_with(".latest")) return Rollup::latest;
  if (name.ends_with(".summation")) return Rollup::summation;
  return Rollup::none;
}

int64_t reduce(Rollup rollup, std::span<const int64_t> samples) {
  switch (rollup) {
    case Rollup::average:
      return average(samples);
    case Rollup::maximum:
      return max(samples);
    case Rollup::minimum:
      return min(samples);
    case Rollup::latest:
      return samples.empty() ? -1 : samples.back();
    case Rollup::summation:
      return sum(samples);
    case Rollup::none:
      break;
  }
  return -1;
}

}  // namespace collect
