// One whole pass under valgrind: no memory errors and no definite leaks, on the way that writes
// points and on ways that end a run early.

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"
#include "support/process.h"

namespace faults {
namespace {

using nlohmann::json;

constexpr const char* kValgrind = "/usr/bin/valgrind";

TEST(Valgrind, FullPassHasNoErrorsAndNoDefiniteLeaks) {
  if (access(kValgrind, X_OK) != 0) {
    GTEST_SKIP() << kValgrind << " is missing: install the Debian package valgrind to run this";
  }
  auto scenario = sim::load_scenario("small.json");
  ASSERT_TRUE(scenario) << scenario.error();
  auto healthy = start_simulator(*scenario);
  ASSERT_TRUE(healthy) << healthy.error();
  // Two more vCenters whose runs end early: one inside the answer reader, one on the wire.
  auto with_fault = [&](const json& rule) {
    json faulty = json::parse(*scenario);
    faulty["faults"] = json::array({rule});
    return start_simulator(faulty.dump());
  };
  auto cut = with_fault({{"method", "QueryPerf"}, {"nth", 0}, {"kind", "cut"}});
  ASSERT_TRUE(cut) << cut.error();
  auto dropped = with_fault({{"method", "RetrieveProperties"},
                             {"match", "<type>ManagedEntity</type>"},
                             {"nth", 0},
                             {"kind", "drop"}});
  ASSERT_TRUE(dropped) << dropped.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();

  TempDir dir;
  json config = base_config({vcenter_entry(*healthy), vcenter_entry(*cut), vcenter_entry(*dropped)},
                            (*influx)->url());
  config["Metrics"][0]["Definition"].push_back(
      {{"Metric", "net.usage.average"}, {"Instances", "*"}});
  config["Domain"] = ".Lab.local";
  const std::string report = dir.path() + "/valgrind.log";
  Outcome got =
      run_collector(dir, config,
                    {.ca_files = {healthy->ca_file(), cut->ca_file(), dropped->ca_file()},
                     .wrapper = {kValgrind, "--leak-check=full", "--errors-for-leak-kinds=definite",
                                 "--error-exitcode=99", "--log-file=" + report},
                     .extra_args = {"-debug"},
                     .timeout_s = 280});
  const std::string log = testsupport::read_file(report);
  ASSERT_FALSE(got.timed_out) << log;
  EXPECT_EQ(got.status, 0) << log;
  EXPECT_NE(log.find("ERROR SUMMARY: 0 errors"), std::string::npos) << log;
  bool no_leak = log.find("definitely lost: 0 bytes") != std::string::npos ||
                 log.find("All heap blocks were freed") != std::string::npos;
  EXPECT_TRUE(no_leak) << log;
  // The pass really went both ways.
  EXPECT_EQ((*influx)->request_count(), 1u);
  EXPECT_NE(got.err.find("Could not request perfs from vcenter: "), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("Could not retrieve object names from vcenter: "), std::string::npos)
      << got.err;
}

}  // namespace
}  // namespace faults
