#include "collect/aggregate.h"

#include <cmath>

namespace collect {

namespace {

// Totals wrap around as 64-bit integers do instead of overflowing into undefined behaviour.
int64_t wrapping_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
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
    if (s > 0) total = wrapping_add(total, s);
  }
  return total;
}

int64_t average(std::span<const int64_t> samples) {
  int64_t total = 0;
  int64_t n = 0;
  for (int64_t s : samples) {
    if (s < 0) continue;
    total = wrapping_add(total, s);
    ++n;
  }
  if (n == 0) return -1;
  return static_cast<int64_t>(
      std::floor(static_cast<double>(total) / static_cast<double>(n) + 0.5));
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
