// Objects deleted while a pass runs: every request that names one is refused with
// ManagedObjectNotFound, and the pass finds out which objects are gone, logs each once and asks
// again without them, at most twice per request.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"

namespace faults {
namespace {

using nlohmann::json;
using testsupport::CaptureServer;

// 60 VMs on 3 hosts in 2 datacenters: esx00001 and its 20 VMs (vm00001, vm00004, ...) in the
// second, which the views list last.
constexpr const char* kScenario = R"({
  "inventory": {"generate": {"vms": 60, "datacenters": 2}}
})";

// The requests a vanish rule can follow.
constexpr const char* kNames = "<type>ManagedEntity</type><pathSet>name</pathSet>";
constexpr const char* kFind = "<reportMissingObjectsInResults>true</reportMissingObjectsInResults>";
constexpr const char* kHostSummaries = "<type>HostSystem</type><pathSet>summary</pathSet>";
constexpr const char* kViewRead = "<type>ContainerView</type>";

constexpr long kSplit = 300;  // request elements that make the query go as two parts

std::vector<std::string> vm_names(int from, int to) {
  std::vector<std::string> names;
  for (int v = from; v < to; ++v) {
    std::string digits = std::to_string(v);
    names.push_back("vm" + std::string(5 - digits.size(), '0') + digits);
  }
  return names;
}

json vanish_rule(const std::string& method, const std::string& match, int nth,
                 const std::vector<std::string>& objects) {
  return {{"after", method}, {"match", match}, {"nth", nth}, {"objects", objects}};
}

struct Pass {
  Outcome outcome;
  std::vector<sim::LoggedRequest> requests;
  // The lines written, sorted, without their time stamps and the vCenter's address.
  std::vector<std::string> points;
  int logouts = 0;
};

sim::Simulator start_vcenter(const json& scenario, long elements) {
  auto vcenter = start_simulator(scenario.dump(), {.max_request_elements = elements});
  EXPECT_TRUE(vcenter) << vcenter.error();
  return std::move(*vcenter);
}

Pass run_pass(const sim::Simulator& vcenter, long elements) {
  auto influx = CaptureServer::start();
  EXPECT_TRUE(influx) << influx.error();
  json entry = vcenter_entry(vcenter);
  if (elements > 0) entry["RequestLimits"] = {{"Elements", elements}};
  TempDir dir;
  Pass pass;
  pass.outcome =
      run_collector(dir, base_config({entry}, (*influx)->url()), {.ca_files = {vcenter.ca_file()}});
  pass.requests = vcenter.requests();
  pass.logouts = logouts(vcenter);
  for (const auto& post : (*influx)->requests()) {
    for (std::string line : lines_of(post.body)) {
      line.resize(line.rfind(' '));
      // Each pass has a simulator of its own.
      if (size_t at = line.find(",host=" + vcenter.hostport()); at != std::string::npos) {
        line.erase(at + 6, vcenter.hostport().size());
      }
      pass.points.push_back(line);
    }
  }
  std::sort(pass.points.begin(), pass.points.end());
  return pass;
}

size_t count_requests(const Pass& pass, const std::string& method, const std::string& text = "") {
  return static_cast<size_t>(
      std::count_if(pass.requests.begin(), pass.requests.end(), [&](const sim::LoggedRequest& r) {
        return r.method == method && r.body.find(text) != std::string::npos;
      }));
}

// The points of `all` that are not of the objects named.
std::vector<std::string> without_objects(const std::vector<std::string>& all,
                                         const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& point : all) {
    bool theirs = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return point.find(",name=" + name + ",") != std::string::npos ||
             point.find(",name=" + name + " ") != std::string::npos;
    });
    if (!theirs) kept.push_back(point);
  }
  return kept;
}

struct Case {
  const char* name;
  long elements = 0;                   // the vCenter's request limit
  std::vector<json> vanish;            // the scenario's rules
  std::vector<json> faults = {};       // and its injected faults
  std::vector<std::string> gone = {};  // the objects found gone, by name
  size_t finds = 1;                    // search requests sent
  size_t extra_queries = 1;            // QueryPerf requests beyond those of a pass without churn
  // The two failure lines, if any: {HOST} the vCenter, {ID} the id of vm00011.
  std::vector<std::string> failure = {};
};

TEST(Vanish, ObjectsDeletedDuringThePassCostOnlyThemselves) {
  const std::vector<std::string> fifty = vm_names(0, 50);
  std::vector<std::string> host_and_vms{"esx00001.bench.local"};
  for (int v = 1; v < 60; v += 3) host_and_vms.push_back(vm_names(v, v + 1)[0]);
  const std::string gone_text =
      "The object 'vim.VirtualMachine:vm-999999' has already been deleted or has not been "
      "completely created";
  const Case cases[] = {
      {.name = "a VM before the query",
       .vanish = {vanish_rule("RetrieveProperties", kNames, 1, {"vm00007"})},
       .gone = {"vm00007"}},
      {.name = "a VM in the second part of a split query",
       .elements = kSplit,
       .vanish = {vanish_rule("QueryPerf", "", 1, {"vm00058"})},
       .gone = {"vm00058"}},
      {.name = "a host with its VMs",
       .vanish = {vanish_rule("RetrieveProperties", kNames, 1, {"esx00001.bench.local"})},
       .gone = host_and_vms},
      {.name = "fifty VMs at once",
       .vanish = {vanish_rule("RetrieveProperties", kNames, 1, fifty)},
       .gone = fifty},
      {.name = "more during the retry",
       .vanish = {vanish_rule("RetrieveProperties", kNames, 1, {"vm00007"}),
                  vanish_rule("RetrieveProperties", kFind, 1, vm_names(10, 15))},
       .gone = {"vm00007", "vm00010", "vm00011", "vm00012", "vm00013", "vm00014"},
       .finds = 2,
       .extra_queries = 2},
      {.name = "more during every retry, past the bound",
       .vanish = {vanish_rule("RetrieveProperties", kNames, 1, {"vm00007"}),
                  vanish_rule("RetrieveProperties", kFind, 1, {"vm00010"}),
                  vanish_rule("RetrieveProperties", kFind, 2, {"vm00011"})},
       .gone = {"vm00007", "vm00010"},
       .finds = 2,
       .extra_queries = 2,
       .failure = {"@ Could not request perfs from vcenter: {HOST}",
                   "@ Error:  The object 'vim.VirtualMachine:{ID}' has already been deleted or has "
                   "not been "
                   "completely created"}},
      {.name = "a fault naming an object not in the request",
       .vanish = {},
       .faults = {{{"method", "QueryPerf"},
                   {"nth", 1},
                   {"kind", "soap_fault"},
                   {"fault_type", "ManagedObjectNotFound"},
                   {"gone_object", "VirtualMachine:vm-999999"},
                   {"faultstring", gone_text}}},
       .gone = {},
       .finds = 0,
       .extra_queries = 0,
       .failure = {"@ Could not request perfs from vcenter: {HOST}", "@ Error:  " + gone_text}},
      {.name = "a fault naming no object",
       .vanish = {},
       .faults = {{{"method", "QueryPerf"},
                   {"nth", 1},
                   {"kind", "soap_fault"},
                   {"fault_type", "ManagedObjectNotFound"},
                   {"faultstring",
                    "The object has already been deleted or has not been completely created"}}},
       .gone = {},
       .finds = 0,
       .extra_queries = 0,
       .failure =
           {"@ Could not request perfs from vcenter: {HOST}",
            "@ Error:  The object has already been deleted or has not been completely created"}},
      {.name = "a VM before the names request",
       .vanish = {vanish_rule("RetrieveProperties", kHostSummaries, 1, {"vm00007"})},
       .gone = {"vm00007"},
       .extra_queries = 0},
      {.name = "a VM before the summaries",
       .vanish = {vanish_rule("RetrieveProperties", kViewRead, 2, {"vm00007"})},
       .gone = {"vm00007"},
       .extra_queries = 0},
  };
  const json base = json::parse(kScenario);
  const Pass whole = run_pass(start_vcenter(base, 0), 0);
  const Pass whole_split = run_pass(start_vcenter(base, kSplit), kSplit);
  ASSERT_EQ(whole.points, whole_split.points);
  ASSERT_EQ(count_requests(whole_split, "QueryPerf"), 2u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json scenario = base;
    scenario["vanish"] = c.vanish;
    scenario["faults"] = c.faults;
    sim::Simulator vcenter = start_vcenter(scenario, c.elements);
    Pass pass = run_pass(vcenter, c.elements);
    const Pass& unchurned = c.elements > 0 ? whole_split : whole;

    std::vector<std::string> expected_err;
    for (const std::string& name : c.gone) {
      std::string type = name.starts_with("esx") ? "HostSystem" : "VirtualMachine";
      expected_err.push_back("@ Object vanished during the pass: " + type + ":" +
                             vcenter.id_of(type, name));
    }
    std::vector<std::string> err = normalised_lines(pass.outcome.err);
    // The vanished objects in any order, then the failure, if any.
    std::sort(err.begin(), err.begin() + std::min(err.size(), expected_err.size()));
    std::sort(expected_err.begin(), expected_err.end());
    for (std::string line : c.failure) {
      if (size_t at = line.find("{HOST}"); at != std::string::npos) {
        line.replace(at, 6, vcenter.hostport());
      }
      if (size_t at = line.find("{ID}"); at != std::string::npos) {
        line.replace(at, 4, vcenter.id_of("VirtualMachine", "vm00011"));
      }
      expected_err.push_back(line);
    }
    EXPECT_EQ(err, expected_err);

    EXPECT_EQ(pass.outcome.status, 0);
    EXPECT_EQ(count_requests(pass, "RetrieveProperties", kFind), c.finds);
    EXPECT_EQ(count_requests(pass, "QueryPerf"),
              count_requests(unchurned, "QueryPerf") + c.extra_queries);
    if (c.failure.empty()) {
      EXPECT_EQ(pass.points, without_objects(unchurned.points, c.gone));
    } else {
      EXPECT_EQ(pass.points, std::vector<std::string>{});
    }
    EXPECT_EQ(pass.logouts, 2);  // the counter session's and the collection's
  }
}

}  // namespace
}  // namespace faults
