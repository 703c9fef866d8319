#include "collect/historical_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "collect/historical.h"
#include "fakes.h"
#include "support/fake_vcenter.h"
#include "util/output.h"

namespace collect {
namespace {

using namespace std::chrono_literals;

vim::PerfQuerySpec spec(std::string type, int counters) {
  std::vector<vim::PerfMetricId> ids;
  for (int i = 0; i < counters; ++i) ids.push_back({i + 1, ""});
  return {{std::move(type), "x"}, {}, {}, ids, 300};
}

// The requests of a plan as "types:pairs" each, e.g. "DSD:6".
std::vector<std::string> shape(const std::vector<std::vector<vim::PerfQuerySpec>>& plan) {
  std::vector<std::string> out;
  for (const auto& request : plan) {
    std::string types;
    size_t pairs = 0;
    for (const vim::PerfQuerySpec& s : request) {
      types += s.entity.type.substr(0, 1);
      pairs += s.metricId.size();
    }
    out.push_back(types + ":" + std::to_string(pairs));
  }
  return out;
}

// Each request within the limit and with at most one cluster, as few as the pairs or the
// clusters need; an object of more counters than the limit alone, in runs of them.
TEST(HistoricalPlan, RequestsKeepTheLimitAndOneClusterEach) {
  const std::vector<vim::PerfQuerySpec> mixed = {
      spec("Datastore", 3), spec("ClusterComputeResource", 3), spec("ClusterComputeResource", 3),
      spec("ResourcePool", 3), spec("Datacenter", 3)};
  struct Case {
    const char* what;
    std::vector<vim::PerfQuerySpec> specs;
    std::optional<int64_t> limit;
    std::vector<std::string> want;
  } cases[] = {
      {"no limit", mixed, std::nullopt, {"CDRD:12", "C:3"}},
      {"all fits but the second cluster", mixed, 64, {"CDRD:12", "C:3"}},
      {"six pairs", mixed, 6, {"CD:6", "CR:6", "D:3"}},
      {"exactly the limit", {spec("Datastore", 32), spec("Datastore", 32)}, 64, {"DD:64"}},
      {"one past it", {spec("Datastore", 32), spec("Datastore", 33)}, 64, {"D:32", "D:33"}},
      {"an object of more counters than the limit",
       {spec("Datastore", 1), spec("ClusterComputeResource", 5), spec("Datastore", 1)},
       2,
       {"C:2", "C:2", "C:1", "DD:2"}},
      {"nothing", {}, 64, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shape(plan_historical_requests(c.specs, c.limit)), c.want) << c.what;
  }
  // The runs of one object's metric ids keep their order.
  auto runs = plan_historical_requests(std::vector{spec("Datastore", 3)}, 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1][0].metricId[0].counterId, 3);
}

TEST(HistoricalPlan, LimitFromTheOptionManager) {
  const std::string key(kQueryMetricsSetting);
  struct Case {
    std::vector<vim::OptionValue> options;
    std::optional<int64_t> want;
  } cases[] = {
      {{{key, "256"}}, 256},         {{{key, " 64 "}}, 64},
      {{{key, "-1"}}, std::nullopt}, {{{key, "0"}}, 64},
      {{{key, "-2"}}, 64},           {{{key, "many"}}, 64},
      {{{key + ".other", "8"}}, 64}, {{}, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query_metrics_limit(c.options), c.want)
        << (c.options.empty() ? "none" : c.options[0].key + "=" + c.options[0].value);
  }
}

// The window reaches back a few intervals, for the server's roll-up delay, and ends where the
// run's real-time window ends.
TEST(HistoricalPlan, WindowReachesBackFourIntervals) {
  const auto now = std::chrono::sys_days{std::chrono::year{2027} / 1 / 4} + 22h + 3min + 10s;
  const Window w = historical_window(now, 1800);
  EXPECT_EQ(w.endTime, now - 1s);
  EXPECT_EQ(w.endTime - w.startTime, 4 * 1800s);
}

struct StringOutput : util::Output {
  std::string text;
  void write(std::string_view t) override { text += t; }
};

// Each series gives its latest non-negative sample at that sample's time: series whose latest
// samples differ in time give one point per time; a series without such a sample gives none.
TEST(HistoricalPoints, LatestSampleAtItsOwnTime) {
  testsupport::FakeVCenter server;
  const vim::Mor dc = testsupport::datacenter("datacenter-2");
  const vim::Mor ds = testsupport::datastore("datastore-7");
  server.add_datacenter(dc, {ds});
  server.set_property(ds, "name", testsupport::leaf("val", "SAN-01"));
  std::vector<vim::Node> intervals;
  for (const char* period : {"300", "1800"}) {
    intervals.push_back(
        testsupport::record("PerfInterval", {testsupport::leaf("samplingPeriod", period)}));
  }
  server.set_property(server.content.perfManager, "historicalInterval",
                      testsupport::record("val", intervals, "ArrayOfPerfInterval"));
  const vim::Time t0 = std::chrono::sys_days{std::chrono::year{2027} / 1 / 4} + 21h + 40min;
  server.perf_results = {{ds,
                          {{{2, ""}, {10, 20, 30}},
                           {{24, ""}, {40, 50, -1}},
                           {{98, ""}, {-1, -1, -1}},
                           {{99, "vmhba0"}, {60, 70}}},
                          {t0, t0 + 5min, t0 + 10min}}};

  StringOutput out, err;
  util::Context ctx{util::Logger(out), util::Logger(err), out, false};
  testing::SourceRun source{server, ctx};
  source.target.login.address = "vc01";
  source.target.groups = {{"Datastore",
                           {{"cpu.usage.average", "", 2},
                            {"mem.usage.average", "", 24},
                            {"disk.used.latest", "", 98},
                            {"disk.read.average", "*", 99}},
                           {}}};
  source.cfg.HistoricalInterval = 300;
  source.inventory.datacenters = {dc};
  source.inventory.others = {{ds, 0}};
  source.window = {t0 - 1h, t0 + 11min};
  add_historical_points(source.context());
  const std::string tags = "datacenter=datacenter-2,datastore=SAN-01,host=vc01,name=san-01";
  const int64_t s0 = t0.time_since_epoch().count();
  EXPECT_EQ(source.batch.body(),
            "datastore," + tags + " mem_usage_average=50i " + std::to_string(s0 + 300) + "\n" +
                "disk,datacenter=datacenter-2,datastore=SAN-01,host=vc01,instance=vmhba0,"
                "name=san-01 disk_read_average=70i " +
                std::to_string(s0 + 300) + "\n" + "datastore," + tags + " cpu_usage_average=30i " +
                std::to_string(s0 + 600) + "\n");
  EXPECT_EQ(err.text, "");
  EXPECT_EQ(source.figures.failed_sources, 0);
  EXPECT_EQ(server.perf_specs.size(), 1u);
  EXPECT_EQ(server.perf_specs[0].intervalId, 300);
  EXPECT_EQ(server.perf_specs[0].endTime, source.window.endTime);
}

}  // namespace
}  // namespace collect
