#include "vcenter/counters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "catalogue_nodes.h"
#include "support/fake_vcenter.h"
#include "support/log_capture.h"
#include "vcenter_entry.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;
using testsupport::FakeVCenter;
using testsupport::LogCapture;

const vim::Mor kPerfManager{"PerformanceManager", "PerfMgr"};

// The performance manager with this counter catalogue.
void set_counters(FakeVCenter& server, vim::Node counters) {
  server.set_property(kPerfManager, "description", vim::Node{});
  server.set_property(kPerfManager, "perfCounter", std::move(counters));
}

config::Configuration configuration() {
  config::Configuration cfg;
  cfg.Metrics.push_back(config::Metric{{"VirtualMachine", "HostSystem"},
                                       {config::MetricDef{"cpu.usage.average", "", 0},
                                        config::MetricDef{"mem.usage.average", "*", 0}}});
  config::VCenter vc = vcenter("vc.example", "admin", "s3cret");
  vc.MetricGroups.push_back(config::MetricGroup{"Datastore", {}, {}});
  cfg.VCenters.push_back(vc);
  return cfg;
}

class CountersTest : public ::testing::Test {
 protected:
  LogCapture m_logs;
  FakeVCenter m_server;
  config::Configuration m_cfg = configuration();
};

TEST_F(CountersTest, FilesTheCatalogueKeysAndLogsOut) {
  set_counters(m_server, counters_node({{"24", "mem", "usage", "average"},
                                        {"2", "cpu", "usage", "average"},
                                        {"3", "cpu", "usage", "maximum"}}));
  std::optional<std::vector<config::MetricGroup>> groups =
      resolve_counters(m_cfg.VCenters[0], m_cfg, m_logs.ctx, m_server.factory());

  const config::MetricDef mem{"mem.usage.average", "*", 24};
  const config::MetricDef cpu{"cpu.usage.average", "", 2};
  ASSERT_TRUE(groups.has_value());
  EXPECT_THAT(*groups, ElementsAre(config::MetricGroup{"Datastore", {}, {}},
                                   config::MetricGroup{"VirtualMachine", {mem, cpu}, {}},
                                   config::MetricGroup{"HostSystem", {mem, cpu}, {}}));
  EXPECT_THAT(m_logs.out_lines(), ElementsAre("@ connecting to vcenter: vc.example"));
  EXPECT_EQ(m_logs.err.text(), "");
  // All properties of the performance manager alone, from the session's property collector
  // (the fake refuses any other).
  EXPECT_THAT(
      m_server.requests,
      ElementsAre("RetrieveServiceContent",
                  "Login SessionManager:SessionManager user=admin password=s3cret "
                  "locale=en_US",
                  "RetrieveProperties PerformanceManager(all) PerformanceManager:PerfMgr",
                  "Logout SessionManager:SessionManager", "CloseIdleConnections", "~Client"));
}

TEST_F(CountersTest, FailuresGiveNoGroupsAndLogOutOnlyAnOpenSession) {
  const std::vector<std::string> open = {
      "RetrieveServiceContent",
      "Login SessionManager:SessionManager user=admin password=s3cret locale=en_US",
      "RetrieveProperties PerformanceManager(all) PerformanceManager:PerfMgr"};
  const std::vector<std::string> open_and_out = {
      open[0],  open[1], open[2], "Logout SessionManager:SessionManager", "CloseIdleConnections",
      "~Client"};
  struct Case {
    const char* what;
    std::function<void(FakeVCenter&)> setup;
    std::vector<std::string> err;
    std::vector<std::string> calls;
  } cases[] = {
      {"login refused",
       [](FakeVCenter& s) { s.fail("Login", "Cannot complete login."); },
       {"@ Could not connect to vcenter:  vc.example", "@ Error:  Cannot complete login.",
        "@ Could not connect to vcenter:  vc.example", "@ Error:  Cannot complete login."},
       {open[0], open[1], "~Client"}},
      {"request fails",
       [](FakeVCenter& s) {
         set_counters(s, counters_node({{"2", "cpu", "usage", "average"}}));
         s.fail("RetrieveProperties", "The session is not authenticated.");
       },
       {"@ Could not get performance manager", "@ Error:  The session is not authenticated."},
       open_and_out},
      {"counter key does not decode",
       [](FakeVCenter& s) {
         set_counters(s, counters_node({{"2", "cpu", "usage", "average"}, {"x", "a", "b", "c"}}));
       },
       {"@ Could not get performance manager", R"(@ Error:  invalid counter key "x")"},
       open_and_out},
      {"counters not readable",
       [](FakeVCenter& s) { s.set_missing(kPerfManager, "perfCounter", "NoPermission"); },
       {"@ Could not get performance manager", "@ Error:  NoPermission"},
       open_and_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture logs;
    FakeVCenter server;
    c.setup(server);
    const config::Configuration cfg = configuration();

    EXPECT_FALSE(resolve_counters(cfg.VCenters[0], cfg, logs.ctx, server.factory()).has_value());
    EXPECT_THAT(logs.out_lines(), ElementsAre("@ connecting to vcenter: vc.example"));
    EXPECT_EQ(logs.err_lines(), c.err);
    EXPECT_EQ(server.requests, c.calls);
  }
}

}  // namespace
}  // namespace vcenter
