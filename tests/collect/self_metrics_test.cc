#include "collect/self_metrics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collect/points.h"
#include "fakes.h"
#include "influx/batch.h"

namespace collect {
namespace {

using ::testing::ElementsAre;

PassFigures some_figures() {
  PassFigures f;
  f.counters_ms = 120;
  f.discovery_ms = 340;
  f.names_ms = 56;
  f.query_ms = 7800;
  f.write_ms = 90;
  f.duration_ms = 8500;
  f.vms = 3;
  f.hosts = 2;
  f.series = 41;
  f.points = 17;
  f.soap = {.requests = 22, .bytes_received = 123456};
  f.counters_resolved = true;
  f.counters_missing = {"cpu.usage.avg", "mem.usage.avg"};
  f.written = true;
  return f;
}

std::string line_of(const influx::Point& point) {
  influx::Batch batch;
  batch.add(point);
  return batch.body();
}

TEST(SelfMetrics, OnePointWithEveryFigure) {
  EXPECT_EQ(line_of(self_metrics_point(some_figures(), "vc01", 1'797'799'641'700'000'000)),
            "vc2influx,host=vc01 bytes_received=123456i,counters_missing=2i,counters_ms=120i,"
            "discovery_ms=340i,"
            "duration_ms=8500i,hosts=2i,names_ms=56i,ok=1i,points=17i,query_ms=7800i,series=41i,"
            "soap_requests=22i,vms=3i,write_ms=90i 1797799641\n");
}

// ok: the counters were resolved and InfluxDB took the batch; anything less is 0. A skipped
// datacenter leaves ok as it is but fails the vCenter's part of the pass all the same.
TEST(SelfMetrics, OkOnlyWhenCountersAndWriteSucceeded) {
  for (auto [resolved, written, skipped, ok, failure] : {std::tuple{true, true, 0, 1, false},
                                                         {true, false, 0, 0, true},
                                                         {false, true, 0, 0, true},
                                                         {false, false, 0, 0, true},
                                                         {true, true, 2, 1, true}}) {
    PassFigures f = some_figures();
    f.counters_resolved = resolved;
    f.written = written;
    f.skipped_datacenters = skipped;
    EXPECT_EQ(self_metrics_point(f, "vc01", 0).fields.at("ok"), ok) << resolved << written;
    EXPECT_EQ(failed(f), failure) << resolved << written << skipped;
  }
}

// With AlignTimestamps the point carries the run's aligned window end, as its other points do;
// a run that asked for no window gets the one a query would have had now.
TEST(SelfMetrics, TimeOfThePoint) {
  using namespace std::chrono_literals;
  const std::chrono::sys_days day{std::chrono::year{2026} / 12 / 20};
  const std::chrono::system_clock::time_point now = day + 20h + 48min + 30s + 700ms;
  config::Configuration cfg;
  cfg.Interval = 60;
  PassFigures queried;
  queried.window = Window{day + 20h + 46min + 58s, day + 20h + 47min + 58s};
  const PassFigures ended_early;
  const int64_t second = 1'000'000'000;
  EXPECT_EQ(self_metrics_time_ns(queried, cfg, now), since_epoch_ns(now));
  cfg.AlignTimestamps = true;
  EXPECT_EQ(self_metrics_time_ns(queried, cfg, now), 1'797'799'620 * second);
  EXPECT_EQ(self_metrics_time_ns(ended_early, cfg, now), 1'797'799'680 * second);
}

// Its own write, named like the other points; a failed write is
// logged as the batch's is, a missing client is left unsaid.
TEST(SelfMetrics, WrittenInARequestOfItsOwn) {
  testing::Fakes fakes;
  config::Configuration cfg;
  cfg.Domain = ".corp.local";
  cfg.InfluxDB.Database = "vcenter";
  config::VCenter vc;
  vc.Hostname = "VC01.corp.local:443";
  EXPECT_TRUE(write_self_metrics(some_figures(), vc.Hostname, cfg, &fakes.writer, fakes.ctx,
                                 2'000'000'000));
  ASSERT_EQ(fakes.writer.writes.size(), 1u);
  EXPECT_THAT(fakes.writer.writes[0].body, ::testing::StartsWith("vc2influx,host=VC01:443 "));
  EXPECT_THAT(fakes.writer.writes[0].body, ::testing::EndsWith(" 2\n"));

  fakes.writer.failure = "{\"error\":\"timeout\"}";
  EXPECT_FALSE(write_self_metrics(some_figures(), vc.Hostname, cfg, &fakes.writer, fakes.ctx,
                                  2'000'000'000));
  EXPECT_FALSE(
      write_self_metrics(some_figures(), vc.Hostname, cfg, nullptr, fakes.ctx, 2'000'000'000));
  EXPECT_THAT(fakes.events, ElementsAre("write", "write", "stderr: @ {\"error\":\"timeout\"}"));
}

}  // namespace
}  // namespace collect
