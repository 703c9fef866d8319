// -test: a whole pass against the simulator that prints, on standard output alone, the body a
// normal pass posts to InfluxDB, and writes nothing; the log and a summary go to standard error.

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

// Clusters, standalone hosts and names that need escaping in line protocol.
std::string scenario() {
  auto text = sim::load_scenario("small.json");
  EXPECT_TRUE(text) << text.error();
  return text.value_or("");
}

// Each line of line protocol without its time stamp, which two passes need not share.
std::vector<std::string> without_times(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = body.substr(start, end - start);
    lines.push_back(line.substr(0, line.rfind(' ')));
  }
  EXPECT_EQ(start, body.size()) << "the last line has no line break";
  return lines;
}

TEST(TestPass, PrintsWhatAPassWouldPostAndWritesNothing) {
  auto vcenter = start_simulator(scenario());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  json config = base_config({vcenter_entry(*vcenter)}, (*influx)->url());
  config["Metrics"][1]["Definition"].push_back(
      {{"Metric", "net.usage.average"}, {"Instances", "*"}});
  config["Metrics"][0]["Definition"].push_back({{"Metric", "cpu.usage.avg"}, {"Instances", ""}});
  const RunOptions normal{.ca_files = {vcenter->ca_file()}};
  Outcome posted = run_collector(dir, config, normal);
  ASSERT_EQ(posted.status, 0) << posted.err;
  ASSERT_EQ((*influx)->request_count(), 1u);
  const std::string body = (*influx)->requests()[0].body;

  RunOptions test = normal;
  test.extra_args = {"-test"};
  Outcome printed = run_collector(dir, config, test);
  EXPECT_EQ(printed.status, 0);
  EXPECT_EQ((*influx)->request_count(), 1u);  // nothing was written
  EXPECT_EQ(without_times(printed.out), without_times(body));
  const size_t points = without_times(body).size();
  // Lines, not a compressed body, whatever the writer would send.
  json compressed = config;
  compressed["InfluxDB"]["Compress"] = true;
  EXPECT_EQ(without_times(run_collector(dir, compressed, test).out), without_times(body));

  // The pass's own lines, dump included, then the summary. No InfluxDB client is made, so its
  // line and the empty one after it are left out.
  std::vector<std::string> log;
  for (const std::string& line : normalised_lines(posted.out + posted.err)) {
    if (line != "@ Successfully connected to Influx" && !line.empty()) log.push_back(line);
  }
  std::vector<std::string> got = normalised_lines(printed.err);
  ASSERT_GE(got.size(), 3u);
  const std::vector<std::string> summary(got.end() - 3, got.end());
  got.resize(got.size() - 3);
  std::sort(log.begin(), log.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, log);
  const std::string name = "  " + vcenter->hostport() + ": ";
  EXPECT_EQ(summary, (std::vector<std::string>{
                         "Summary of the test pass (nothing was written):",
                         name + "6 virtual machines, 4 hosts, 22 series, " +
                             std::to_string(points) + " points",
                         name + "counters its catalogue does not have (no field): cpu.usage.avg"}));
}

// A failed vCenter fails the test pass even without FailureExitStatus; a certificate that could
// not be verified adds what to do.
TEST(TestPass, ExitsAsAFailedPassAndSaysWhatToDoAboutACertificate) {
  auto vcenter = start_simulator(scenario());
  ASSERT_TRUE(vcenter) << vcenter.error();
  TempDir dir;
  const std::string hint =
      "  A server's certificate could not be verified: name the CA that issued it in that "
      "server's CAFile (for a vCenter, its VMCA root), see doc/tls.md.";
  struct Case {
    const char* what;
    json vcenter;
    int failure_exit_status;
    std::vector<std::string> ca_files;
    int status;
    bool hint;
  } cases[] = {
      {"an untrusted certificate", vcenter_entry(*vcenter), 0, {}, 1, true},
      {"a refused login",
       vcenter_entry(*vcenter, kUser, "wrong"),
       3,
       {vcenter->ca_file()},
       3,
       false},
      {"a refused login without the key",
       vcenter_entry(*vcenter, kUser, "wrong"),
       0,
       {vcenter->ca_file()},
       1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json config = base_config({c.vcenter}, "http://127.0.0.1:9");
    if (c.failure_exit_status != 0) config["FailureExitStatus"] = c.failure_exit_status;
    Outcome got = run_collector(dir, config, {.ca_files = c.ca_files, .extra_args = {"-test"}});
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, "");
    const std::vector<std::string> lines = normalised_lines(got.err);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), hint) != lines.end(), c.hint) << got.err;
    EXPECT_NE(got.err.find(": 0 virtual machines, 0 hosts, 0 series, 0 points; failed, see the "
                           "log above\n"),
              std::string::npos)
        << got.err;
  }
}

// Points that could not reach standard output (its reader gone, a full disk) fail the pass, as a
// refused write does, so that an exec input never takes a cut batch for the whole one.
TEST(TestPass, PointsThatCannotBePrintedFailThePass) {
  auto vcenter = start_simulator(scenario());
  ASSERT_TRUE(vcenter) << vcenter.error();
  TempDir dir;
  json config = base_config({vcenter_entry(*vcenter)}, "http://127.0.0.1:9");
  Outcome got = run_collector(
      dir, config,
      {.ca_files = {vcenter->ca_file()}, .extra_args = {"-test"}, .broken_stdout = true});
  EXPECT_EQ(got.status, 1);
  const std::vector<std::string> lines = normalised_lines(got.err);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "@ the points could not be written to standard output"),
      lines.end())
      << got.err;
}

}  // namespace
}  // namespace faults
