#include "collect/query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/write.h"
#include "fakes.h"

namespace collect {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::system_clock;

const vim::Mor kVm1{"VirtualMachine", "vm-1"};
const vim::Mor kVm2{"VirtualMachine", "vm-2"};
const vim::Mor kHost{"HostSystem", "host-1"};

// 2026-12-20 20:47:21.700
const system_clock::time_point kNow =
    sys_days{std::chrono::year{2026} / 12 / 20} + 20h + 47min + 21s + 700ms;
const vim::Time kEnd = sys_days{std::chrono::year{2026} / 12 / 20} + 20h + 47min + 20s;

vcenter::Target vcenter_target() {
  config::VCenter vc;
  vc.Hostname = "vc01.corp.local";
  return vcenter::make_target(
      vc,
      {
          {"VirtualMachine", {{"cpu.usage.average", "", 2}, {"mem.usage.average", "*", 24}}, {}},
          {"HostSystem", {}, {}},
          {"virtualmachine", {{"net.usage.average", "", 99}}, {}},
          {"VirtualMachine", {{"disk.read.average", "*", 125}, {"cpu.usage.average", "", 2}}, {}},
      });
}

config::Configuration configuration() {
  config::Configuration cfg;
  cfg.Interval = 60;
  cfg.Domain = ".corp.local";
  cfg.InfluxDB.Database = "vcenter";
  return cfg;
}

// The performance step and the write, as a run calls them, against the fakes; every output
// lands in `events`.
struct PerfRun : testing::Fakes {
  testing::SourceRun source{server, ctx};

  void go(influx::Writer* influx, std::vector<vim::Mor> entities = {kVm1, kHost, kVm2}) {
    source.inventory.entities = std::move(entities);
    source.inventory.tables.names = {{kVm1, "web01"}, {kVm2, "web02"}, {kHost, "esx01"}};
    source.target = vcenter_target();
    source.cfg = configuration();
    source.point_time = [] { return kNow; };
    source.window = make_window(source.point_time(), source.cfg.Interval);
    if (query_points(source.context())) write_batch(source.batch, influx, ctx);
  }
};

using Ids = std::vector<std::pair<int32_t, std::string>>;

Ids ids(const std::vector<vim::PerfMetricId>& metric_ids) {
  Ids out;
  for (const vim::PerfMetricId& id : metric_ids) out.emplace_back(id.counterId, id.instance);
  return out;
}

TEST(Query, OneRequestWithOneSpecPerEntity) {
  PerfRun run;
  run.go(&run.writer);
  ASSERT_EQ(run.server.query_perf_calls, 1);
  EXPECT_EQ(run.server.requests.back(), "QueryPerf PerformanceManager:PerfMgr");
  // Both groups of the type, in order, the repeated counter twice; the lowercase type is
  // another type.
  const Ids vm_ids = {{2, ""}, {24, "*"}, {125, "*"}, {2, ""}};
  ASSERT_EQ(run.server.perf_specs.size(), 3u);
  const std::pair<vim::Mor, Ids> expected[] = {{kVm1, vm_ids}, {kHost, {}}, {kVm2, vm_ids}};
  for (size_t i = 0; i < 3; ++i) {
    const vim::PerfQuerySpec& spec = run.server.perf_specs[i];
    EXPECT_EQ(spec.entity, expected[i].first);
    EXPECT_EQ(spec.startTime, kEnd - 60s);
    EXPECT_EQ(spec.endTime, kEnd);
    EXPECT_EQ(spec.intervalId, 20);
    EXPECT_EQ(ids(spec.metricId.list()), expected[i].second) << i;
  }
}

TEST(Query, NoEntitiesStillOneRequestAndOneWrite) {
  PerfRun run;
  run.go(&run.writer, {});
  EXPECT_EQ(run.server.query_perf_calls, 1);
  EXPECT_THAT(run.server.perf_specs, IsEmpty());
  ASSERT_EQ(run.writer.writes.size(), 1u);
  EXPECT_EQ(run.writer.writes[0].points, 0u);
  EXPECT_THAT(run.events, ElementsAre("QueryPerf", "write", "stdout: @ sent data to Influxdb"));
}

// Refused points are reported after the answer is complete, before the write and its outcome.
TEST(Query, WriteOutcomes) {
  const struct {
    std::string what;
    std::optional<std::string> failure = std::nullopt;
    bool no_writer = false;
    std::vector<std::string> events;
  } cases[] = {
      {.what = "written",
       .events = {"QueryPerf", "stderr: @ point without fields is unsupported", "write",
                  "stdout: @ sent data to Influxdb"}},
      {.what = "refused by the server",
       .failure = "database not found: \"vcenter\"",
       .events = {"QueryPerf", "stderr: @ point without fields is unsupported", "write",
                  "stderr: @ database not found: \"vcenter\""}},
      {.what = "no client",
       .no_writer = true,
       .events = {"QueryPerf", "stderr: @ point without fields is unsupported",
                  "stderr: @ No InfluxDB client: the points were not written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PerfRun run;
    run.server.perf_results = {{kVm1, {{{2, ""}, {10, 20}}}}, {kVm2, {}}};
    run.writer.failure = c.failure;
    run.go(c.no_writer ? nullptr : &run.writer);
    EXPECT_THAT(run.events, ElementsAreArray(c.events));
    if (!c.no_writer) {
      ASSERT_EQ(run.writer.writes.size(), 1u);
      EXPECT_EQ(run.writer.writes[0].body,
                "virtualmachine,host=vc01,name=web01 cpu_usage_average=15i 1797799641\n");
    }
  }
}

// A query that fails, at once or after some entity results, writes its two lines and nothing
// else: no refused points, no batch.
TEST(Query, FailedQueryWritesNothing) {
  for (size_t delivered : {0u, 2u}) {
    SCOPED_TRACE(delivered);
    PerfRun run;
    std::vector<vim::PerfEntityMetric> results = {{kVm1, {{{2, ""}, {1}}}}, {kVm2, {}}};
    results.resize(delivered);
    run.server.perf_results = results;
    run.server.perf_failure = vim::Error{"connection reset by peer"};
    run.go(&run.writer);
    EXPECT_THAT(
        run.events,
        ElementsAre("QueryPerf", "stderr: @ Could not request perfs from vcenter: vc01.corp.local",
                    "stderr: @ Error:  connection reset by peer"));
    EXPECT_THAT(run.writer.writes, IsEmpty());
    EXPECT_EQ(run.server.logouts, 0);  // the caller ends the session
  }
}

}  // namespace
}  // namespace collect
