// connect, the logout and resolve_counters against the vSphere simulator over real HTTPS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/client.h"
#include "sim/simulator.h"
#include "support/log_capture.h"
#include "support/simulated_vcenter.h"
#include "vcenter/counters.h"
#include "vcenter/session.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testsupport::kPassword;
using testsupport::kUser;

std::string scenario(const std::string& faults = "[]") {
  return std::string(R"({"faults": )") + faults + "}";
}

config::VCenter vcenter(const sim::Simulator& simulator, std::string password = kPassword) {
  config::VCenter vc;
  vc.Hostname = simulator.hostport();
  vc.Username = kUser;
  vc.Password = std::move(password);
  return vc;
}

config::Metric metric(std::vector<std::string> types, std::vector<std::string> names) {
  config::Metric m;
  m.ObjectType = std::move(types);
  for (std::string& name : names) m.Definition.push_back(config::MetricDef{name, "", 0});
  return m;
}

// Sends `body` with the given session cookie, apart from any client under test.
int status_with_cookie(const sim::Simulator& simulator, const std::string& session,
                       const std::string& body) {
  std::unique_ptr<http::Client> http = http::make_curl_client(http::Settings{});
  http::Request request;
  request.url = simulator.url();
  request.headers = {{"Cookie", "vmware_soap_session=\"" + session + "\""},
                     {"SOAPAction", "\"urn:vim25/6.5\""},
                     {"Content-Type", "text/xml; charset=\"utf-8\""}};
  request.body = body;
  auto answer = http->perform(request, nullptr, [](std::string_view) { return true; });
  return answer ? static_cast<int>(answer->status) : -1;
}

TEST(ConnectToSimulator, LogoutEndsTheSessionOnTheServer) {
  std::expected<sim::Simulator, std::string> simulator = testsupport::start_simulator(scenario());
  ASSERT_TRUE(simulator.has_value()) << simulator.error();
  sim::ScopedCaTrust trust(*simulator);
  testsupport::LogCapture logs;

  std::optional<Session> session =
      connect(login_of(vcenter(*simulator)), logs.ctx, soap_client_factory());
  ASSERT_TRUE(session.has_value()) << logs.err.text();
  EXPECT_THAT(logs.out_lines(), ElementsAre("@ connecting to vcenter: " + simulator->hostport()));
  EXPECT_EQ(logs.err.text(), "");
  EXPECT_EQ(session->content().perfManager, (vim::Mor{"PerformanceManager", "PerfMgr"}));

  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(vim::PropertySpec{"PerformanceManager", false, {"perfCounter"}});
  spec.objectSet.push_back(vim::ObjectSpec{session->content().perfManager, false});
  auto retrieve = [&] {
    return session->client().RetrieveProperties(
        session->content().propertyCollector, spec,
        [](vim::ObjectContent&&) -> vim::Result<void> { return {}; });
  };
  ASSERT_TRUE(retrieve().has_value());
  std::vector<sim::LoggedRequest> requests = simulator->requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string cookie = requests[2].session;
  const std::string body = requests[2].body;
  ASSERT_FALSE(cookie.empty());
  ASSERT_EQ(status_with_cookie(*simulator, cookie, body), 200);

  ASSERT_TRUE(session->logout().has_value());
  requests = simulator->requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].method, "Logout");
  EXPECT_EQ(requests[4].session, cookie);
  EXPECT_EQ(requests[4].status, 200);
  EXPECT_EQ(status_with_cookie(*simulator, cookie, body), 500);

  vim::Result<void> late = retrieve();
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().text, "The session is not authenticated.");

  session.reset();
  EXPECT_EQ(simulator->count("Logout"), 1);
}

TEST(ConnectToSimulator, WrongPasswordGivesConnectsAndInitsLines) {
  std::expected<sim::Simulator, std::string> simulator = testsupport::start_simulator(scenario());
  ASSERT_TRUE(simulator.has_value()) << simulator.error();
  sim::ScopedCaTrust trust(*simulator);
  testsupport::LogCapture logs;

  config::Configuration cfg;
  cfg.Metrics.push_back(metric({"VirtualMachine"}, {"cpu.usage.average"}));
  config::VCenter vc = vcenter(*simulator, "wrong-pw");
  EXPECT_FALSE(resolve_counters(vc, cfg, logs.ctx, soap_client_factory()).has_value());

  const std::string host = simulator->hostport();
  const std::string refused =
      "@ Error:  Cannot complete login due to an incorrect user name or password.";
  EXPECT_THAT(logs.out_lines(), ElementsAre("@ connecting to vcenter: " + host));
  EXPECT_THAT(logs.err_lines(), ElementsAre("@ Could not connect to vcenter:  " + host, refused,
                                            "@ Could not connect to vcenter:  " + host, refused));
  EXPECT_EQ(simulator->count("Login"), 1);
  EXPECT_EQ(simulator->count("Logout"), 0);
}

TEST(ConnectToSimulator, UntrustedCertificateIsRefusedAtTheHandshake) {
  std::expected<sim::Simulator, std::string> simulator =
      testsupport::start_simulator(scenario(), sim::Options{.untrusted = true});
  ASSERT_TRUE(simulator.has_value()) << simulator.error();
  sim::ScopedCaTrust trust(*simulator);
  testsupport::LogCapture logs;

  std::optional<Session> session =
      connect(login_of(vcenter(*simulator)), logs.ctx, soap_client_factory());
  ASSERT_FALSE(session.has_value());
  const std::string connect = "@ Could not connect to vcenter:  " + simulator->hostport();
  const std::string refused = "@ Error:  Post \"" + simulator->url() +
                              "\": SSL peer certificate or SSH remote key was not OK: SSL "
                              "certificate problem: self-signed certificate";
  EXPECT_THAT(logs.err_lines(), ElementsAre(connect, refused, connect, refused));
  EXPECT_THAT(simulator->requests(), IsEmpty());
}

class CountersOnSimulator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::expected<sim::Simulator, std::string> started = testsupport::start_simulator(scenario());
    ASSERT_TRUE(started.has_value()) << started.error();
    s_simulator = new sim::Simulator(std::move(*started));
  }
  static void TearDownTestSuite() {
    delete s_simulator;
    s_simulator = nullptr;
  }
  static sim::Simulator* s_simulator;
};
sim::Simulator* CountersOnSimulator::s_simulator = nullptr;

// Keys as the simulator's catalogue numbers them.
TEST_F(CountersOnSimulator, GroupsFollowTheServersCatalogue) {
  ASSERT_NE(s_simulator, nullptr);
  sim::ScopedCaTrust trust(*s_simulator);
  using config::MetricDef;
  using config::MetricGroup;
  struct Case {
    const char* what;
    std::vector<config::Metric> metrics;
    std::vector<MetricGroup> want;
  } cases[] = {
      {"cpu before mem puts the virtual machines first",
       {metric({"HostSystem"}, {"mem.usage.average"}),
        metric({"VirtualMachine"}, {"cpu.usage.average"})},
       {MetricGroup{"VirtualMachine", {MetricDef{"cpu.usage.average", "", 2}}, {}},
        MetricGroup{"HostSystem", {MetricDef{"mem.usage.average", "", 24}}, {}}}},
      {"one set, two types, one key",
       {metric({"VirtualMachine", "HostSystem"}, {"cpu.usagemhz.average"})},
       {MetricGroup{"VirtualMachine", {MetricDef{"cpu.usagemhz.average", "", 6}}, {}},
        MetricGroup{"HostSystem", {MetricDef{"cpu.usagemhz.average", "", 6}}, {}}}},
      {"two sets of one type share a group in catalogue order",
       {metric({"VirtualMachine"}, {"mem.usage.average"}),
        metric({"VirtualMachine"}, {"cpu.usage.average"})},
       {MetricGroup{"VirtualMachine",
                    {MetricDef{"cpu.usage.average", "", 2}, MetricDef{"mem.usage.average", "", 24}},
                    {}}}},
      {"unlisted rollup and other letter case match nothing",
       {metric({"VirtualMachine"}, {"cpu.usage.latest", "CPU.usage.average"})},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture logs;
    config::Configuration cfg;
    cfg.Metrics = c.metrics;
    config::VCenter vc = vcenter(*s_simulator);
    int logouts = s_simulator->count("Logout");
    std::optional<std::vector<config::MetricGroup>> groups =
        resolve_counters(vc, cfg, logs.ctx, soap_client_factory());
    EXPECT_EQ(logs.err.text(), "");
    EXPECT_EQ(groups, c.want);
    EXPECT_EQ(s_simulator->count("Logout"), logouts + 1);
  }
}

TEST(CountersOnFaultySimulator, FaultReadingThePerformanceManagerStillLogsOut) {
  std::expected<sim::Simulator, std::string> simulator = testsupport::start_simulator(scenario(
      R"([{"method": "RetrieveProperties", "match": "PerformanceManager", "kind": "soap_fault",
          "faultstring": "A general system error occurred: perf down"}])"));
  ASSERT_TRUE(simulator.has_value()) << simulator.error();
  sim::ScopedCaTrust trust(*simulator);
  testsupport::LogCapture logs;

  config::Configuration cfg;
  cfg.Metrics.push_back(metric({"VirtualMachine"}, {"cpu.usage.average"}));
  config::VCenter vc = vcenter(*simulator);
  EXPECT_FALSE(resolve_counters(vc, cfg, logs.ctx, soap_client_factory()).has_value());

  EXPECT_THAT(logs.err_lines(),
              ElementsAre("@ Could not get performance manager",
                          "@ Error:  A general system error occurred: perf down"));
  std::vector<sim::LoggedRequest> requests = simulator->requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].method, "RetrieveProperties");
  EXPECT_EQ(requests[3].method, "Logout");
  EXPECT_EQ(requests[3].status, 200);
}

}  // namespace
}  // namespace vcenter
