#include "vcenter/init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue_nodes.h"
#include "fake_client.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;

vim::ObjectContent perf_manager(vim::Node counters) {
  vim::ObjectContent object;
  object.obj = {"PerformanceManager", "PerfMgr"};
  object.propSet.push_back(vim::DynamicProperty{"description", vim::Node{}});
  object.propSet.push_back(vim::DynamicProperty{"perfCounter", std::move(counters)});
  return object;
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

class InitTest : public ::testing::Test {
 protected:
  Logs m_logs;
  FakeServer m_server;
  config::Configuration m_cfg = configuration();
};

TEST_F(InitTest, FilesTheCatalogueKeysAndLogsOut) {
  m_server.objects.push_back(perf_manager(counters_node({{"24", "mem", "usage", "average"},
                                                         {"2", "cpu", "usage", "average"},
                                                         {"3", "cpu", "usage", "maximum"}})));
  config::VCenter& vc = m_cfg.VCenters[0];
  Init(vc, m_cfg, m_logs.ctx, m_server.factory());

  const config::MetricDef mem{"mem.usage.average", "*", 24};
  const config::MetricDef cpu{"cpu.usage.average", "", 2};
  EXPECT_THAT(vc.MetricGroups, ElementsAre(config::MetricGroup{"Datastore", {}, {}},
                                           config::MetricGroup{"VirtualMachine", {mem, cpu}, {}},
                                           config::MetricGroup{"HostSystem", {mem, cpu}, {}}));
  EXPECT_THAT(log_lines(m_logs.out.text()), ElementsAre("connecting to vcenter: vc.example"));
  EXPECT_EQ(m_logs.err.text(), "");
  EXPECT_THAT(
      m_server.calls,
      ElementsAre("RetrieveServiceContent",
                  "Login SessionManager:SessionManager user=admin password=s3cret "
                  "locale=en_US",
                  "RetrieveProperties PropertyCollector:propertyCollector",
                  "Logout SessionManager:SessionManager", "CloseIdleConnections", "~Client"));

  ASSERT_EQ(m_server.specs.size(), 1u);
  const vim::PropertyFilterSpec& spec = m_server.specs[0];
  ASSERT_EQ(spec.propSet.size(), 1u);
  EXPECT_EQ(spec.propSet[0].type, "PerformanceManager");
  EXPECT_TRUE(spec.propSet[0].all);
  EXPECT_TRUE(spec.propSet[0].pathSet.empty());
  ASSERT_EQ(spec.objectSet.size(), 1u);
  EXPECT_EQ(spec.objectSet[0].obj, (vim::Mor{"PerformanceManager", "PerfMgr"}));
  EXPECT_FALSE(spec.objectSet[0].skip);
}

TEST_F(InitTest, FailuresKeepTheGroupsAndLogOutOnlyAnOpenSession) {
  const std::vector<std::string> open = {
      "RetrieveServiceContent",
      "Login SessionManager:SessionManager user=admin password=s3cret locale=en_US",
      "RetrieveProperties PropertyCollector:propertyCollector"};
  const std::vector<std::string> open_and_out = {
      open[0],  open[1], open[2], "Logout SessionManager:SessionManager", "CloseIdleConnections",
      "~Client"};
  vim::ObjectContent missing;
  missing.obj = {"PerformanceManager", "PerfMgr"};
  missing.missingSet.push_back(vim::MissingProperty{"perfCounter", "NoPermission"});

  struct Case {
    const char* what;
    vim::Result<void> login;
    std::vector<vim::ObjectContent> objects;
    vim::Result<void> retrieve;
    std::vector<std::string> err;
    std::vector<std::string> calls;
  } cases[] = {
      {"login refused",
       vim::fail(vim::Error::Kind::fault, "Cannot complete login."),
       {},
       {},
       {"Could not connect to vcenter:  vc.example", "Error:  Cannot complete login.",
        "Could not connect to vcenter:  vc.example", "Error:  Cannot complete login."},
       {open[0], open[1], "~Client"}},
      {"request fails",
       {},
       {},
       vim::fail(vim::Error::Kind::fault, "The session is not authenticated."),
       {"Could not get performance manager", "Error:  The session is not authenticated."},
       open_and_out},
      {"counter key does not decode",
       {},
       {perf_manager(counters_node({{"2", "cpu", "usage", "average"}, {"x", "a", "b", "c"}}))},
       {},
       {"Could not get performance manager", R"(Error:  invalid counter key "x")"},
       open_and_out},
      {"counters not readable",
       {},
       {missing},
       {},
       {"Could not get performance manager", "Error:  NoPermission"},
       open_and_out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logs logs;
    FakeServer server;
    server.login = c.login;
    server.objects = c.objects;
    server.retrieve = c.retrieve;
    config::Configuration cfg = configuration();

    Init(cfg.VCenters[0], cfg, logs.ctx, server.factory());
    EXPECT_EQ(cfg.VCenters[0].MetricGroups, configuration().VCenters[0].MetricGroups);
    EXPECT_THAT(log_lines(logs.out.text()), ElementsAre("connecting to vcenter: vc.example"));
    EXPECT_EQ(log_lines(logs.err.text()), c.err);
    EXPECT_EQ(server.calls, c.calls);
  }
}

}  // namespace
}  // namespace vcenter
