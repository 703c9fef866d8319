#include "collect/perf_query.h"

#include <gtest/gtest.h>

#include <limits>

namespace collect {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::system_clock;

// 2026-12-20 20:47:21.700
const system_clock::time_point kNow =
    sys_days{std::chrono::year{2026} / 12 / 20} + 20h + 47min + 21s + 700ms;
const vim::Time kEnd = sys_days{std::chrono::year{2026} / 12 / 20} + 20h + 47min + 20s;
const vim::Time kYear1 = vim::Time{sys_days{std::chrono::year{1} / 1 / 1}};
const vim::Time kYear9999End = vim::Time{sys_days{std::chrono::year{9999} / 12 / 31}} + 86399s;

TEST(PerfQuery, WindowEndsOneSecondBeforeNow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    int64_t interval;
    vim::Time start;
  } cases[] = {
      {60, kEnd - 60s},
      {0, kEnd},
      {-60, kEnd + 60s},           // passed on as configured
      {int64_t{1} << 40, kYear1},  // before year 1: held there
      {kMax, kYear1},
      {kMin, kYear9999End},  // the subtraction itself would overflow
      {-(int64_t{1} << 40), kYear9999End},
  };
  for (const auto& c : cases) {
    Window w = make_window(kNow, c.interval);
    EXPECT_EQ(w.endTime, kEnd) << c.interval;
    EXPECT_EQ(w.startTime, c.start) << c.interval;
  }
}

TEST(PerfQuery, AlignedTimeIsTheWindowsEndRoundedDownToTheInterval) {
  const sys_days day = sys_days{std::chrono::year{2026} / 12 / 20};
  const struct {
    int64_t interval;
    vim::Time aligned;
  } cases[] = {
      {60, day + 20h + 47min},   // the window ends at 20:47:20
      {300, day + 20h + 45min},  //
      {86400, vim::Time{day}},   // midnight of the collector's UTC day
      {1, kEnd},                 // every second is a multiple of 1
      {0, kEnd},                 // no interval to round to: the end itself
      {-60, kEnd},               //
      {std::numeric_limits<int64_t>::max(), vim::Time{}},  // the epoch
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aligned_time(make_window(kNow, c.interval), c.interval), c.aligned) << c.interval;
  }
}

TEST(PerfQuery, LaterDefinitionOfAKeyGivesTheName) {
  std::vector<config::MetricGroup> groups = {
      {"VirtualMachine", {{"cpu.usage.average", "", 2}, {"mem.usage.average", "", 24}}, {}},
      {"HostSystem", {{"cpu.usage.average", "", 2}, {"cpu.usage.maximum", "", 2}}, {}},
  };
  MetricNames names = build_metric_names(groups);
  EXPECT_EQ(names, (MetricNames{{2, "cpu.usage.maximum"}, {24, "mem.usage.average"}}));
}

}  // namespace
}  // namespace collect
