#include "collect/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes.h"

namespace collect {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::system_clock;
using testsupport::cluster;
using testsupport::datacenter;
using testsupport::host;
using testsupport::vm;

// 2026-12-20 20:47:21.700
const system_clock::time_point kNow =
    sys_days{std::chrono::year{2026} / 12 / 20} + 20h + 47min + 21s + 700ms;

// A whole collection run against a small fake vCenter: one datacenter with a cluster, a host
// and a virtual machine on it.
struct WholeRun : testing::Fakes {
  config::VCenter vc;
  config::Configuration cfg;
  PassFigures figures;

  WholeRun() {
    server.set_root({datacenter("dc-1")});
    server.add_datacenter(datacenter("dc-1"), {cluster("c-1"), host("host-1"), vm("vm-1")});
    server.add_cluster("c-1", "Prod", {vm("vm-1")});
    server.add_host("host-1", "esx01.corp.local", "8");
    server.add_vm("vm-1", "Web01.corp.local", "[ds1] web01/web01.vmx", host("host-1"));
    server.perf_results = {{vm("vm-1"), {{{2, ""}, {10, 20}}}},
                           {host("host-1"), {{{24, ""}, {30}}}}};

    vc.Hostname = "vc01.corp.local";
    vc.Username = "collector";
    vc.Password = "secret";
    vc.MetricGroups = {{"VirtualMachine", {{"cpu.usage.average", "", 2}}, {}},
                       {"HostSystem", {{"mem.usage.average", "", 24}}, {}}};
    cfg.Interval = 60;
    cfg.Domain = ".corp.local";
    cfg.InfluxDB.Database = "vcenter";
  }

  void go(const Clock& now = [] { return kNow; }) {
    run(vcenter::make_target(vc, vc.MetricGroups), cfg, &writer, ctx, server.factory(), now,
        figures);
  }
};

TEST(Run, InventoryTablesLabelThePoints) {
  WholeRun run;
  run.go();
  ASSERT_EQ(run.writer.writes.size(), 1u);
  EXPECT_EQ(run.writer.writes[0].body,
            "virtualmachine,cluster=Prod,datastore=ds1,esx=esx01.corp.local,host=vc01,name=web01 "
            "cpu_usage_average=15i 1797799641\n"
            "hostsystem,host=vc01,name=esx01.corp.local cpu_corecount_total=8i,"
            "mem_usage_average=30i 1797799641\n");
  ASSERT_EQ(run.server.perf_specs.size(), 2u);
  EXPECT_EQ(run.server.perf_specs[0].entity, host("host-1"));
  EXPECT_EQ(run.server.perf_specs[1].entity, vm("vm-1"));
  EXPECT_EQ(run.server.logouts, 1);
  ASSERT_GE(run.events.size(), 4u);
  EXPECT_THAT(std::vector(run.events.end() - 4, run.events.end()),
              ElementsAre("QueryPerf", "write", "stdout: @ sent data to Influxdb", "Logout"));
}

// The run announces itself before it connects. A failed connect writes its pair of lines and the
// run the same pair again; there is no session to log out.
TEST(Run, ConnectFailureIsReportedTwice) {
  WholeRun run;
  run.server.fail("Login", "Cannot complete login due to an incorrect user name or password.");
  run.go();
  const std::string refused =
      "stderr: @ Error:  Cannot complete login due to an incorrect user name or password.";
  EXPECT_THAT(run.events,
              ElementsAre("stdout: @ Setting up query inventory of vcenter:  vc01.corp.local",
                          "stdout: @ connecting to vcenter: vc01.corp.local",
                          "stderr: @ Could not connect to vcenter:  vc01.corp.local", refused,
                          "stderr: @ Could not connect to vcenter:  vc01.corp.local", refused));
  EXPECT_EQ(run.server.logouts, 0);
}

// However the run ends, an open session is logged out once, as the very last act, and the
// run's figures say how far it got.
TEST(Run, EveryWayOutEndsWithOneLogout) {
  const struct {
    std::string what;
    std::string failing_request = {};  // empty: none
    bool perf_fails = false;
    bool write_fails = false;
    int logouts = 1;
    int queries = 0;
    size_t writes = 0;
    int64_t objects = 0;  // VMs and hosts each
    int64_t series = 0;
    int64_t points = 0;
    bool written = false;
  } cases[] = {
      {.what = "no session", .failing_request = "RetrieveServiceContent", .logouts = 0},
      {.what = "view manager unreadable", .failing_request = "RetrieveProperties ViewManager"},
      {.what = "cluster request failed",
       .failing_request = "RetrieveProperties ClusterComputeResource",
       .objects = 1},
      {.what = "names request failed",
       .failing_request = "RetrieveProperties ManagedEntity",
       .objects = 1},
      // The fake's answer breaks off after its results: what was read still counts.
      {.what = "performance query failed",
       .perf_fails = true,
       .queries = 1,
       .objects = 1,
       .series = 2},
      {.what = "write failed",
       .write_fails = true,
       .queries = 1,
       .writes = 1,
       .objects = 1,
       .series = 2,
       .points = 2},
      {.what = "written",
       .queries = 1,
       .writes = 1,
       .objects = 1,
       .series = 2,
       .points = 2,
       .written = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WholeRun run;
    if (!c.failing_request.empty()) run.server.fail(c.failing_request, "ServerFaultCode: nope");
    if (c.perf_fails) run.server.perf_failure = vim::Error{"nope"};
    if (c.write_fails) run.writer.failure = "timeout";
    run.go();
    EXPECT_EQ(run.server.logouts, c.logouts);
    EXPECT_EQ(run.server.query_perf_calls, c.queries);
    EXPECT_EQ(run.writer.writes.size(), c.writes);
    if (c.logouts > 0) {
      EXPECT_EQ(run.events.back(), "Logout");
    }
    EXPECT_EQ(run.figures.vms, c.objects);
    EXPECT_EQ(run.figures.hosts, c.objects);
    EXPECT_EQ(run.figures.series, c.series);
    EXPECT_EQ(run.figures.points, c.points);
    EXPECT_EQ(run.figures.written, c.written);
  }
}

// A datacenter whose view fails is left out and counted; the others are still written.
TEST(Run, SkippedDatacenterIsCounted) {
  WholeRun run;
  run.server.set_root({datacenter("dc-1"), datacenter("dc-2")});
  run.server.add_datacenter(datacenter("dc-2"), {});
  run.server.fail("CreateContainerView ViewManager:ViewManager Datacenter:dc-2",
                  "ServerFaultCode: nope");
  run.go();
  EXPECT_EQ(run.figures.skipped_datacenters, 1);
  EXPECT_TRUE(run.figures.written);
  EXPECT_TRUE(failed(run.figures));
}

// With AlignTimestamps every point of a run carries its window's end rounded down to a whole
// multiple of Interval, whenever in that interval the run's clock reads it: runs at 20:47:05,
// at 20:47:59.9 and at 20:48:00.5 (whose window still ends at 20:47:59) write the same bytes.
TEST(Run, AlignedRunsOfOneIntervalWriteTheSamePoints) {
  const sys_days day = sys_days{std::chrono::year{2026} / 12 / 20};
  const std::string aligned =
      "virtualmachine,cluster=Prod,datastore=ds1,esx=esx01.corp.local,host=vc01,name=web01 "
      "cpu_usage_average=15i 1797799620\n"
      "hostsystem,host=vc01,name=esx01.corp.local cpu_corecount_total=8i,"
      "mem_usage_average=30i 1797799620\n";
  const system_clock::time_point times[] = {day + 20h + 47min + 5s, day + 20h + 47min + 59s + 900ms,
                                            day + 20h + 48min + 500ms};
  for (system_clock::time_point at : times) {
    WholeRun run;
    run.cfg.AlignTimestamps = true;
    run.go([at] { return at; });
    ASSERT_EQ(run.writer.writes.size(), 1u);
    EXPECT_EQ(run.writer.writes[0].body, aligned);
  }
  WholeRun next;
  next.cfg.AlignTimestamps = true;
  next.go([&] { return day + 20h + 48min + 1s; });
  ASSERT_EQ(next.writer.writes.size(), 1u);
  EXPECT_NE(next.writer.writes[0].body.find(" 1797799680\n"), std::string::npos);
}

}  // namespace
}  // namespace collect
