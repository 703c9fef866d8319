// Every request of a pass failing in every way a vCenter or the network can fail, on the first
// of two vCenters: the program says what failed, logs every session out, writes nothing for a
// run that ended early, still handles the second vCenter and ends normally.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"

namespace faults {
namespace {

using nlohmann::json;

// Two datacenters at the root, so that losing one still leaves points to write.
constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [
    {"name": "DC1",
     "clusters": [{"name": "C1", "hosts": [{"name": "esx1"}], "dasVmConfig": ["vm1"]}],
     "vms": [{"name": "vm1", "host": "esx1"}]},
    {"name": "DC2", "hosts": [{"name": "esx2"}], "vms": [{"name": "vm2", "host": "esx2"}]}
  ]},
  "perf": {"default": [1, 2, 3]}
})";

constexpr int kAllPoints = 4;     // two VMs and two hosts, one aggregate counter each
constexpr int kSecondDcOnly = 2;  // the VM and host of DC2

// How a faulty request affects the first vCenter.
struct Effect {
  std::vector<std::string> init_err = {};  // the counter step's lines on stderr
  std::vector<std::string> run_out = {};   // the collection run's stdout after "connecting to"
  std::vector<std::string> run_err = {};
  int points = -1;  // lines it writes; -1: the run ends early and writes nothing
};

struct Step {
  const char* name;
  const char* method;
  const char* match = "";  // text only this request carries
  int nth = 0;  // 0: every such request, the counter step's and the collection run's alike
  bool delayed = false;  // also run with a slow answer
  Effect (*effect)(const std::string& host) = nullptr;
};

const std::vector<std::string> kSentData = {"<dump>", "@ sent data to Influxdb"};

std::vector<std::string> two_lines(const std::string& first) { return {first, "@ Error:  {E}"}; }

std::vector<std::string> connect_failed(const std::string& host) {
  return {"@ Could not connect to vcenter:  " + host, "@ Error:  {E}",
          "@ Could not connect to vcenter:  " + host, "@ Error:  {E}"};
}

Effect session_fails(const std::string& host) {
  return {.init_err = connect_failed(host), .run_err = connect_failed(host)};
}
Effect catalogue_fails(const std::string&) {
  // Without counters the run still lists the clusters and writes an empty batch.
  return {.init_err = two_lines("@ Could not get performance manager"),
          .run_out = kSentData,
          .points = 0};
}
Effect nothing_seen(const std::string&) { return {.run_out = kSentData, .points = kAllPoints}; }
Effect view_manager_fails(const std::string& host) {
  return {.run_err = two_lines("@ Could not get view manager from vcenter: " + host)};
}
Effect root_fails(const std::string& host) {
  return {.run_err = two_lines("@ Could not get root folder from vcenter: " + host)};
}
Effect create_view_fails(const std::string& host) {
  return {.run_out = kSentData,
          .run_err = two_lines("@ Could not create container view from vcenter: " + host),
          .points = kSecondDcOnly};
}
Effect read_view_fails(const std::string& host) {
  return {.run_out = kSentData,
          .run_err = two_lines("@ Could not get container view from vcenter: " + host),
          .points = kSecondDcOnly};
}
// The summary and cluster requests print their error alone on stdout.
Effect error_on_stdout(const std::string&) { return {.run_out = {"<dump>", "{E}"}}; }
Effect names_fail(const std::string& host) {
  return {.run_out = {"<dump>"},
          .run_err = two_lines("@ Could not retrieve object names from vcenter: " + host)};
}
Effect perf_fails(const std::string& host) {
  return {.run_out = {"<dump>"},
          .run_err = two_lines("@ Could not request perfs from vcenter: " + host)};
}

const Step kSteps[] = {
    {.name = "RetrieveServiceContent", .method = "RetrieveServiceContent", .effect = session_fails},
    {.name = "Login", .method = "Login", .effect = session_fails},
    {.name = "PerfManager",
     .method = "RetrieveProperties",
     .match = "<type>PerformanceManager</type>",
     .delayed = true,
     .effect = catalogue_fails},
    {.name = "ViewManager",
     .method = "RetrieveProperties",
     .match = "<type>ViewManager</type>",
     .effect = view_manager_fails},
    {.name = "RootFolder",
     .method = "RetrieveProperties",
     .match = "<type>Folder</type>",
     .effect = root_fails},
    {.name = "CreateContainerView",
     .method = "CreateContainerView",
     .nth = 1,
     .delayed = true,
     .effect = create_view_fails},
    {.name = "ContainerView",
     .method = "RetrieveProperties",
     .match = "<type>ContainerView</type>",
     .nth = 1,
     .effect = read_view_fails},
    {.name = "VmSummary",
     .method = "RetrieveProperties",
     .match = "<type>VirtualMachine</type><pathSet>summary",
     .effect = error_on_stdout},
    {.name = "HostSummary",
     .method = "RetrieveProperties",
     .match = "<type>HostSystem</type><pathSet>summary",
     .effect = error_on_stdout},
    {.name = "Clusters",
     .method = "RetrieveProperties",
     .match = "<type>ClusterComputeResource</type><pathSet>name",
     .effect = error_on_stdout},
    {.name = "Names",
     .method = "RetrieveProperties",
     .match = "<type>ManagedEntity</type>",
     .effect = names_fail},
    {.name = "QueryPerf", .method = "QueryPerf", .delayed = true, .effect = perf_fails},
    {.name = "Logout", .method = "Logout", .effect = nothing_seen},
};

const std::string kSdk = R"(https://127\.0\.0\.1:\d+/sdk)";
const std::string kTransport = R"(Post ")" + kSdk + R"(": .+)";

struct Kind {
  const char* name;
  const char* kind;
  std::string error;  // what the error text must match
};

const Kind kKinds[] = {
    {"SoapFault", "soap_fault", "Injected failure"},
    {"Html500", "http500_html", "HTTP 500 Internal Server Error from " + kSdk},
    {"Cut", "cut", "truncated answer from " + kSdk + R"( \(it ends at line \d+\))"},
    {"NotXml", "not_xml", "invalid XML answer from " + kSdk + ": syntax error at line 1"},
    {"Drop", "drop", kTransport},
    {"Reset", "reset", kTransport},
    {"Delay", "delay", ""},
};

struct Cell {
  const Step* step;
  const Kind* kind;
};

void PrintTo(const Cell& cell, std::ostream* os) {
  *os << cell.step->name << "/" << cell.kind->name;
}

std::vector<Cell> cells() {
  std::vector<Cell> out;
  for (const Step& step : kSteps) {
    for (const Kind& kind : kKinds) {
      if (std::string(kind.kind) != "delay" || step.delayed) out.push_back({&step, &kind});
    }
  }
  return out;
}

json fault_rules(const Cell& cell) {
  json rule = {
      {"method", cell.step->method}, {"match", cell.step->match},         {"nth", cell.step->nth},
      {"kind", cell.kind->kind},     {"faultstring", "Injected failure"}, {"delay_ms", 2000}};
  json rules = json::array({rule});
  // libcurl resends a request once when a reused connection is reset before any answer.
  if (std::string(cell.kind->kind) == "reset" && cell.step->nth > 0) {
    rule["nth"] = cell.step->nth + 1;
    rules.push_back(rule);
  }
  return rules;
}

// The points of one write request, which must all carry the host tag `host`.
int points_of(const testsupport::CapturedRequest& write, const std::string& host) {
  int count = 0;
  for (const std::string& line : lines_of(write.body)) {
    ++count;
    bool tagged = line.find(",host=" + host + ",") != std::string::npos ||
                  line.find(",host=" + host + " ") != std::string::npos;
    EXPECT_TRUE(tagged) << line;
  }
  return count;
}

// Runs a pass with `rules` on the first of two vCenters and checks what `effect` says, with
// error texts matching `error`.
void check_pass(const json& rules, Effect (*effect_on)(const std::string& host),
                const std::string& error, bool login_hit) {
  json faulty = json::parse(kScenario);
  faulty["faults"] = rules;
  auto first = start_simulator(faulty.dump());
  ASSERT_TRUE(first) << first.error();
  auto second = start_simulator(kScenario);
  ASSERT_TRUE(second) << second.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();

  TempDir dir;
  json config = base_config({vcenter_entry(*first), vcenter_entry(*second)}, (*influx)->url());
  Outcome got = run_collector(dir, config, {.ca_files = {first->ca_file(), second->ca_file()}});
  ASSERT_FALSE(got.timed_out) << got.out << got.err;
  EXPECT_EQ(got.status, 0);

  const std::string a = first->hostport();
  const std::string b = second->hostport();
  const Effect effect = effect_on(a);
  std::vector<std::string> out = {"@ Starting : vc2influx",
                                  "@ connecting to vcenter: " + a,
                                  "@ connecting to vcenter: " + b,
                                  "@ Successfully connected to Influx",
                                  "",
                                  "@ Querying vcenter",
                                  "@ Setting up query inventory of vcenter:  " + a,
                                  "@ connecting to vcenter: " + a};
  out.insert(out.end(), effect.run_out.begin(), effect.run_out.end());
  out.insert(out.end(), {"@ Querying vcenter", "@ Setting up query inventory of vcenter:  " + b,
                         "@ connecting to vcenter: " + b, "<dump>", "@ sent data to Influxdb"});
  std::vector<std::string> err = effect.init_err;
  err.insert(err.end(), effect.run_err.begin(), effect.run_err.end());
  EXPECT_TRUE(lines_match(normalised_lines(got.out), out, error));
  EXPECT_TRUE(lines_match(normalised_lines(got.err), err, error));

  // A login whose answer never arrived whole opened no session the program knows of.
  EXPECT_EQ(logouts(*first), login_hit ? 0 : accepted_logins(*first));
  EXPECT_EQ(logouts(*second), 2);
  EXPECT_EQ(accepted_logins(*second), 2);

  std::vector<testsupport::CapturedRequest> writes = (*influx)->requests();
  ASSERT_EQ(writes.size(), effect.points < 0 ? 1u : 2u);
  if (effect.points >= 0) {
    EXPECT_EQ(points_of(writes.front(), a), effect.points);
  }
  EXPECT_EQ(points_of(writes.back(), b), kAllPoints);
}

class FaultMatrix : public testing::TestWithParam<Cell> {};

TEST_P(FaultMatrix, FirstVCenterFailsSecondIsWritten) {
  const Cell& cell = GetParam();
  bool delayed = std::string(cell.kind->kind) == "delay";
  check_pass(fault_rules(cell), delayed ? nothing_seen : cell.step->effect, cell.kind->error,
             std::string(cell.step->method) == "Login");
}

// A property the server withholds (no permission to read it) fails the request that asked.
TEST(MissingProperty, FailsTheRequestThatNeedsIt) {
  struct Case {
    json rule;
    Effect (*effect)(const std::string& host);
  };
  const std::vector<Case> cases = {
      {{{"match", "<type>ManagedEntity</type>"}, {"object", "vm2"}, {"path", "name"}}, names_fail},
      {{{"match", "<pathSet>configuration</pathSet>"}, {"object", "C1"}, {"path", "configuration"}},
       error_on_stdout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule.dump());
    json rule = c.rule;
    rule["method"] = "RetrieveProperties";
    rule["kind"] = "missing_property";
    rule["localized_message"] = "Permission to perform this operation was denied.";
    check_pass(json::array({rule}), c.effect, "Permission to perform this operation was denied\\.",
               false);
  }
}

// Nobody reads the output any more (a closed pipe): the lines are lost, the pass is not. The
// first vCenter refuses connections, so that there is something to say on stderr too.
TEST(BrokenOutput, PassGoesOnWhenNobodyReads) {
  struct Case {
    const char* name;
    bool out;
    bool err;
  };
  const std::vector<Case> cases = {
      {"stdout", true, false}, {"stderr", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefusingPort refused;
    auto vcenter = start_simulator(kScenario);
    ASSERT_TRUE(vcenter) << vcenter.error();
    auto influx = testsupport::CaptureServer::start();
    ASSERT_TRUE(influx) << influx.error();
    TempDir dir;
    json config = base_config({{{"Hostname", refused.hostport()}}, vcenter_entry(*vcenter)},
                              (*influx)->url());
    Outcome got = run_collector(
        dir, config,
        {.ca_files = {vcenter->ca_file()}, .broken_stdout = c.out, .broken_stderr = c.err});
    EXPECT_EQ(got.signal, 0);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(logouts(*vcenter), 2);
    auto writes = (*influx)->requests();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(points_of(writes.front(), vcenter->hostport()), kAllPoints);
  }
}

std::string cell_name(const testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.step->name) + "_" + info.param.kind->name;
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, FaultMatrix, testing::ValuesIn(cells()), cell_name);

}  // namespace
}  // namespace faults
