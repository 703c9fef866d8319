#include "collect/aggregate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace collect {
namespace {

// rollup_of and reduce in one step, as point assembly takes them.
int64_t reduce(std::string_view name, std::span<const int64_t> samples) {
  return collect::reduce(rollup_of(name), samples);
}

struct SeriesCase {
  std::vector<int64_t> samples;
  int64_t average, min, max, sum, latest;
};

// Each rule is checked both as a free function and as chosen by the rollup of a counter name.
TEST(Aggregate, FiveRulesOverSampleLists) {
  const SeriesCase cases[] = {
      {.samples = {10, 20, 31}, .average = 20, .min = 10, .max = 31, .sum = 61, .latest = 31},
      // exactly 1.5 rounds up
      {.samples = {1, 2}, .average = 2, .min = 1, .max = 2, .sum = 3, .latest = 2},
      {.samples = {1, 2, 2}, .average = 2, .min = 1, .max = 2, .sum = 5, .latest = 2},
      // zero is a sample and counts for the average
      {.samples = {0, 1}, .average = 1, .min = 0, .max = 1, .sum = 1, .latest = 1},
      {.samples = {-1, 4, -1, 0}, .average = 2, .min = 0, .max = 4, .sum = 4, .latest = 0},
      // latest keeps the sign
      {.samples = {5, -1}, .average = 5, .min = 5, .max = 5, .sum = 5, .latest = -1},
      {.samples = {-1, -1}, .average = -1, .min = -1, .max = -1, .sum = 0, .latest = -1},
      {.samples = {}, .average = -1, .min = -1, .max = -1, .sum = 0, .latest = -1},
      // min and max do not depend on position
      {.samples = {7, 3, 9, 3}, .average = 6, .min = 3, .max = 9, .sum = 22, .latest = 3},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.samples));
    EXPECT_EQ(average(c.samples), c.average);
    EXPECT_EQ(min(c.samples), c.min);
    EXPECT_EQ(max(c.samples), c.max);
    EXPECT_EQ(sum(c.samples), c.sum);
    EXPECT_EQ(reduce("cpu.usage.average", c.samples), c.average);
    EXPECT_EQ(reduce("cpu.usage.minimum", c.samples), c.min);
    EXPECT_EQ(reduce("cpu.usage.maximum", c.samples), c.max);
    EXPECT_EQ(reduce("cpu.ready.summation", c.samples), c.sum);
    EXPECT_EQ(reduce("sys.uptime.latest", c.samples), c.latest);
    EXPECT_EQ(reduce("mem.usage.none", c.samples), -1);
  }
}

// Samples near the top of the range: a total that would not fit must neither wrap into a
// negative value (or the missing marker) nor turn into an out-of-range conversion.
TEST(Aggregate, HugeSamplesStayLargeAndPositive) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    std::vector<int64_t> samples;
    int64_t average, sum;
  } cases[] = {
      {.samples = {kMax}, .average = kMax, .sum = kMax},
      {.samples = {kMax, kMax}, .average = kMax, .sum = kMax},
      {.samples = {kMax, 1}, .average = int64_t{1} << 62, .sum = kMax},
      // 3/4 of 2^63
      {.samples = {kMax, -1, kMax, 0, kMax}, .average = int64_t{6917529027641081856}, .sum = kMax},
      {.samples = {kMax - 1, 1, -5}, .average = int64_t{1} << 62, .sum = kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.samples));
    EXPECT_EQ(average(c.samples), c.average);
    EXPECT_EQ(sum(c.samples), c.sum);
    EXPECT_EQ(max(c.samples), *std::max_element(c.samples.begin(), c.samples.end()));
  }
}

// Only the exact end of the name chooses; -1 for anything else.
TEST(Aggregate, RollupChosenByTheEndOfTheName) {
  const std::vector<int64_t> samples = {10, 20, 31};
  const struct {
    std::string name;
    int64_t value;
  } cases[] = {
      {"cpu.average.summation", 61},  // ".average" in the middle does not count
      {"cpu.average.none", -1},
      {".average", 20},
      {"average", -1},  // shorter than the suffix with its dot
      {"cpu.usage.average ", -1},
      {"cpu.usage.AVERAGE", -1},  // names arrive lowercased; bytes compare exactly
      {"cpu_usage_average", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reduce(c.name, samples), c.value) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace collect
