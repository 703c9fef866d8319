// Servers that stop answering, answer short or never start TLS, on the first of two vCenters
// (or as the InfluxDB): each request gives up after its bound, the usual failure lines follow,
// every session that was opened is logged out and the second vCenter is still collected. A
// stop signal during the performance query logs the session out and ends with 143.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"
#include "support/tls_files.h"

namespace faults {
namespace {

using nlohmann::json;
using testsupport::Answer;
using testsupport::CapturedRequest;
using testsupport::CaptureOptions;
using testsupport::CaptureServer;

constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [
    {"name": "DC1", "hosts": [{"name": "esx1"}], "vms": [{"name": "vm1", "host": "esx1"}]}
  ]},
  "perf": {"default": [1, 2, 3]}
})";

std::string soap(const std::string& content) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/">)"
         "<soapenv:Body>" +
         content + "</soapenv:Body></soapenv:Envelope>";
}

const std::string kServiceContent =
    soap(R"(<RetrieveServiceContentResponse xmlns="urn:vim25"><returnval>)"
         R"(<rootFolder type="Folder">group-d1</rootFolder>)"
         R"(<propertyCollector type="PropertyCollector">propertyCollector</propertyCollector>)"
         R"(<viewManager type="ViewManager">ViewManager</viewManager>)"
         R"(<sessionManager type="SessionManager">SessionManager</sessionManager>)"
         R"(<perfManager type="PerformanceManager">PerfMgr</perfManager>)"
         R"(</returnval></RetrieveServiceContentResponse>)");

// The request's method: the first element inside the SOAP body.
std::string method_of(const CapturedRequest& request) {
  size_t body = request.body.find("Body>");
  size_t start = request.body.find('<', body == std::string::npos ? 0 : body);
  if (start == std::string::npos) return {};
  size_t end = request.body.find_first_of(" />", start + 1);
  std::string name = request.body.substr(start + 1, end - start - 1);
  size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

Answer ok(const std::string& body) {
  return Answer{
      .status = 200, .headers = {{"Content-Type", "text/xml; charset=utf-8"}}, .body = body};
}

// A vCenter that opens sessions and answers `faulty_method` with `fault` (any other request
// beyond the session's own is refused with a SOAP fault).
CaptureOptions hostile_vcenter(const std::string& faulty_method, const Answer& fault,
                               const testsupport::TlsFiles& tls) {
  return CaptureOptions{.answer_for =
                            [faulty_method, fault](const CapturedRequest& request) {
                              std::string method = method_of(request);
                              if (method == faulty_method) return fault;
                              if (method == "RetrieveServiceContent") return ok(kServiceContent);
                              if (method == "Login" || method == "Logout") {
                                return ok(soap("<" + method + R"(Response xmlns="urn:vim25"/>)"));
                              }
                              return Answer{
                                  .status = 500,
                                  .body = soap("<soapenv:Fault><faultstring>not here</faultstring>"
                                               "</soapenv:Fault>")};
                            },
                        .tls_certificate = tls.certificate,
                        .tls_key = tls.key};
}

int requests_named(const CaptureServer& server, const std::string& method) {
  int count = 0;
  for (const CapturedRequest& request : server.requests()) count += method_of(request) == method;
  return count;
}

const std::string kStalled = "Timeout was reached: nothing received or sent for 2 seconds";
const std::string kNoHandshake =
    "Timeout was reached: TLS handshake not finished within 10 seconds";

struct Case {
  const char* name;
  const char* method;  // the request that meets the fault; empty: every connection is silent
  Answer fault;
  std::string error;  // the transport error after "Post \"https://HOST/sdk\": "
  bool session;       // whether a session was opened (and so must be logged out)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileVCenter : public testing::TestWithParam<Case> {};

TEST_P(HostileVCenter, GivesUpAfterTheBoundLogsOutAndCollectsTheNextVCenter) {
  const Case& c = GetParam();
  TempDir dir;
  auto tls = testsupport::make_tls_files(dir.path());
  ASSERT_TRUE(tls) << tls.error();
  CaptureOptions options = hostile_vcenter(c.method, c.fault, *tls);
  options.silent = std::string(c.method).empty();
  auto hostile = CaptureServer::start(options);
  ASSERT_TRUE(hostile) << hostile.error();
  auto good = start_simulator(kScenario);
  ASSERT_TRUE(good) << good.error();
  auto influx = CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();

  json config =
      base_config({vcenter_entry((*hostile)->hostport()), vcenter_entry(*good)}, (*influx)->url());
  config["ProgressTimeout"] = 2;
  Outcome got = run_collector(dir, config, {.ca_files = {tls->ca, good->ca_file()}});
  ASSERT_FALSE(got.timed_out) << got.out << got.err;
  EXPECT_EQ(got.status, 0);

  const std::string a = (*hostile)->hostport();
  const std::string error = "@ Error:  Post \"https://" + a + "/sdk\": " + c.error;
  std::vector<std::string> err;
  if (c.session) {
    err = {"@ Could not get performance manager", error,
           "@ Could not get view manager from vcenter: " + a, error};
  } else {
    // vcenter::connect's two lines, then its caller's, for the counter step and the run each.
    for (int line = 0; line < 4; ++line) {
      err.insert(err.end(), {"@ Could not connect to vcenter:  " + a, error});
    }
  }
  EXPECT_TRUE(lines_match(normalised_lines(got.err), err));
  std::vector<std::string> out = normalised_lines(got.out);
  ASSERT_GE(out.size(), 3u);
  EXPECT_TRUE(lines_match(
      {out.end() - 3, out.end()},
      {"@ connecting to vcenter: " + good->hostport(), "<dump>", "@ sent data to Influxdb"}));
  EXPECT_EQ(requests_named(**hostile, "Logout"), c.session ? 2 : 0);
  EXPECT_EQ(logouts(*good), 2);
  EXPECT_EQ((*influx)->request_count(), 1u);
}

const std::string kPerfCounters = soap(
    R"(<RetrievePropertiesResponse xmlns="urn:vim25"><returnval><obj type="PerformanceManager">)"
    R"(PerfMgr</obj><propSet><name>perfCounter</name><val/></propSet></returnval>)"
    R"(</RetrievePropertiesResponse>)");

INSTANTIATE_TEST_SUITE_P(
    Faults, HostileVCenter,
    testing::Values(
        Case{"TlsNeverStarted", "", {}, kNoHandshake, false},
        Case{"SilentAfterTls", "RetrieveServiceContent",
             Answer{.status = 200, .never_answer = true}, kStalled, false},
        Case{"LoginNeverAnswered", "Login", Answer{.status = 200, .never_answer = true}, kStalled,
             false},
        Case{"Drip", "RetrieveProperties",
             Answer{.status = 200, .body = kPerfCounters, .pieces = 3, .piece_gap_ms = 3500},
             kStalled, true},
        // One byte a second: below the floor rate, and silence as long as no header line is
        // whole.
        Case{"DripOneByteASecond", "RetrieveProperties",
             Answer{.status = 200, .body = kPerfCounters, .pieces = 600, .piece_gap_ms = 1000},
             kStalled, true},
        Case{"LongContentLength", "RetrieveProperties",
             Answer{.status = 200, .body = kPerfCounters, .missing_bytes = 1000}, kStalled, true}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(SilentInflux, EachWriteGivesUpAfterTheBoundAndEveryVCenterIsCollected) {
  auto first = start_simulator(kScenario);
  ASSERT_TRUE(first) << first.error();
  auto second = start_simulator(kScenario);
  ASSERT_TRUE(second) << second.error();
  auto influx = CaptureServer::start({.answers = {Answer{.never_answer = true}}});
  ASSERT_TRUE(influx) << influx.error();

  TempDir dir;
  json config = base_config({vcenter_entry(*first), vcenter_entry(*second)}, (*influx)->url());
  config["ProgressTimeout"] = 2;
  Outcome got = run_collector(dir, config, {.ca_files = {first->ca_file(), second->ca_file()}});
  ASSERT_FALSE(got.timed_out) << got.out << got.err;
  EXPECT_EQ(got.status, 0);
  const std::string error =
      "@ Post \"" + (*influx)->url() + "/write?db=vc&precision=s&rp=&consistency=\": " + kStalled;
  EXPECT_TRUE(lines_match(normalised_lines(got.err), {error, error}));
  EXPECT_EQ((*influx)->request_count(), 2u);
  EXPECT_EQ(logouts(*first), 2);
  EXPECT_EQ(logouts(*second), 2);
}

// A bound meant as "never" waits for an answer held back, and overflows no clock.
TEST(HugeProgressTimeout, AQueryHeldBackIsWaitedForAndTheBatchWritten) {
  json scenario = json::parse(kScenario);
  scenario["faults"] = {{{"method", "QueryPerf"}, {"kind", "delay"}, {"delay_ms", 3000}}};
  auto vcenter = start_simulator(scenario.dump());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  json config = base_config({vcenter_entry(*vcenter)}, (*influx)->url());
  config["ProgressTimeout"] = std::numeric_limits<int64_t>::max();
  Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  ASSERT_FALSE(got.timed_out) << got.out << got.err;
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(got.out.ends_with(" sent data to Influxdb\n")) << got.out;
  EXPECT_EQ((*influx)->request_count(), 1u);
}

// A pass whose performance query the simulator holds back for four seconds, started and
// followed until the query is under way.
class StopSignal : public testing::Test {
 protected:
  void SetUp() override {
    json scenario = json::parse(kScenario);
    scenario["faults"] = {{{"method", "QueryPerf"}, {"kind", "delay"}, {"delay_ms", 4000}}};
    auto simulator = start_simulator(scenario.dump());
    ASSERT_TRUE(simulator) << simulator.error();
    m_simulator.emplace(std::move(*simulator));
    auto influx = CaptureServer::start();
    ASSERT_TRUE(influx) << influx.error();
    m_influx = std::move(*influx);

    json config = base_config({vcenter_entry(*m_simulator)}, m_influx->url());
    std::string config_path = m_dir.write("config.json", config.dump(2));
    sim::ScopedCaTrust trust(*m_simulator);
    auto program = testsupport::Process::spawn({VC2INFLUX_EXE, "-config", config_path},
                                               m_dir.path() + "/output.log");
    ASSERT_TRUE(program) << program.error();
    m_program = std::move(*program);
    // The object names are the last request before the query.
    auto names_asked = [this] {
      for (const sim::LoggedRequest& r : m_simulator->requests()) {
        if (r.body.find("<type>ManagedEntity</type>") != std::string::npos) return true;
      }
      return false;
    };
    for (int i = 0; i < 200 && !names_asked(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(names_asked());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }

  std::string output() const { return testsupport::read_file(m_dir.path() + "/output.log"); }

  TempDir m_dir;
  std::optional<sim::Simulator> m_simulator;
  std::unique_ptr<CaptureServer> m_influx;
  std::unique_ptr<testsupport::Process> m_program;
};

TEST_F(StopSignal, DuringTheQueryLogsOutWritesNothingAndExitsWith143) {
  kill(m_program->pid(), SIGTERM);
  std::optional<int> status = m_program->wait(30);
  ASSERT_TRUE(status) << output();
  EXPECT_EQ(*status, 143) << output();
  EXPECT_EQ(logouts(*m_simulator), 2) << output();
  EXPECT_EQ(m_influx->request_count(), 0u);
  EXPECT_NE(output().find("Error:  Post \"" + m_simulator->url() + "\": stopped by SIGTERM\n"),
            std::string::npos)
      << output();
  EXPECT_TRUE(output().ends_with(" Stopped by SIGTERM\n")) << output();
}

// The logout waits behind the query the simulator still holds; a second signal does not.
TEST_F(StopSignal, ASecondSignalEndsTheProgramAtOnce) {
  kill(m_program->pid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  kill(m_program->pid(), SIGINT);
  std::optional<int> status = m_program->wait(10);
  EXPECT_FALSE(status) << "it exited with " << *status << ": " << output();
  EXPECT_FALSE(m_program->running());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace faults
