// What a scheduler reads of a pass: the exit status of a pass with failures (FailureExitStatus),
// and points that two passes in one interval write alike (AlignTimestamps), against the
// simulator and a real influxd.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/influx_server.h"

namespace faults {
namespace {

using nlohmann::json;

// Two datacenters, so that one can be skipped while the other is written.
std::string scenario(const std::string& faults = "[]") {
  return R"({
  "inventory": {"datacenters": [
    {"name": "DC1", "hosts": [{"name": "esx1"}], "vms": [{"name": "vm1", "host": "esx1"}]},
    {"name": "DC2", "hosts": [{"name": "esx2"}], "vms": [{"name": "vm2", "host": "esx2"}]}]},
  "perf": {"instances": {"HostSystem": {"net": ["vmnic0"]}}},
  "faults": )" +
         faults + "}";
}

// The VMs InfluxDB holds points of, per `host` tag.
std::map<std::string, std::vector<std::string>> vms_by_vcenter(
    const testsupport::InfluxServer& influx) {
  std::map<std::string, std::vector<std::string>> vms;
  auto answer =
      influx.query_json("SELECT COUNT(*) FROM virtualmachine GROUP BY \"host\", \"name\"", "vc");
  EXPECT_TRUE(answer) << answer.error();
  if (!answer) return vms;
  for (const json& series : (*answer)["results"][0].value("series", json::array())) {
    vms[series["tags"]["host"].get<std::string>()].push_back(series["tags"]["name"]);
  }
  return vms;
}

// One vCenter refusing the login: the pass still writes the other's points, then exits with
// FailureExitStatus; without the key it exits 0 as always.
TEST(FailureExitStatus, RefusedLoginEndsThePassWithIt) {
  auto good = start_simulator(scenario());
  ASSERT_TRUE(good) << good.error();
  auto refusing = start_simulator(scenario());
  ASSERT_TRUE(refusing) << refusing.error();
  auto influx = testsupport::InfluxServer::start();
  ASSERT_TRUE(influx) << influx.error();
  ASSERT_TRUE((*influx)->create_database("vc"));
  TempDir dir;
  json config = base_config({vcenter_entry(*refusing, kUser, "wrong"), vcenter_entry(*good)},
                            (*influx)->address());
  const RunOptions options{.ca_files = {good->ca_file(), refusing->ca_file()}};

  Outcome without = run_collector(dir, config, options);
  EXPECT_EQ(without.status, 0);
  config["FailureExitStatus"] = 3;
  Outcome with = run_collector(dir, config, options);
  EXPECT_EQ(with.status, 3);
  EXPECT_EQ(normalised_lines(with.out), normalised_lines(without.out));
  EXPECT_EQ(normalised_lines(with.err), normalised_lines(without.err));
  EXPECT_EQ(vms_by_vcenter(**influx),
            (std::map<std::string, std::vector<std::string>>{{good->hostport(), {"vm1", "vm2"}}}));
}

// Which failures count, each alone in an otherwise good pass.
TEST(FailureExitStatus, WhatCountsAsAFailure) {
  auto influx = testsupport::InfluxServer::start();
  ASSERT_TRUE(influx) << influx.error();
  ASSERT_TRUE((*influx)->create_database("vc"));
  const struct {
    const char* what;
    std::string faults = "[]";
    json change = json::object();  // merged into the configuration
    int status = 7;
  } cases[] = {
      {.what = "nothing failed", .status = 0},
      {.what = "a datacenter skipped",
       .faults = R"([{"method": "CreateContainerView", "nth": 1, "kind": "soap_fault",
            "faultstring": "busy"}])"},
      {.what = "the performance query failed",
       .faults = R"([{"method": "QueryPerf", "nth": 1, "kind": "http500_html"}])"},
      {.what = "the counter catalogue failed",
       .faults = R"([{"method": "RetrieveProperties", "match": "<type>PerformanceManager</type>", "nth": 1,
            "kind": "soap_fault", "faultstring": "busy"}])"},
      {.what = "the write refused", .change = {{"InfluxDB", {{"Database", "missing"}}}}},
      {.what = "the InfluxDB address refused at start",
       .change = {{"InfluxDB", {{"Hostname", "influx:8086"}}}}},
      {.what = "the SelfMetrics point refused with the batch",
       .change = {{"SelfMetrics", true}, {"InfluxDB", {{"Database", "missing"}}}}},
      {.what = "a configuration value of the wrong type", .change = {{"Domain", 5}}},
      {.what = "no vCenter, the InfluxDB address refused",
       .change = {{"VCenters", json::array()}, {"InfluxDB", {{"Hostname", "influx:8086"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto vcenter = start_simulator(scenario(c.faults));
    ASSERT_TRUE(vcenter) << vcenter.error();
    TempDir dir;
    json config = base_config({vcenter_entry(*vcenter)}, (*influx)->address());
    config["FailureExitStatus"] = 7;
    config.merge_patch(c.change);
    Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
    EXPECT_EQ(got.status, c.status) << got.err;
  }
}

// An exit status the file may not choose is reported as the file's error and not used: a pass
// that failed then exits 0.
TEST(FailureExitStatus, AStatusWithAMeaningOfItsOwnIsRefused) {
  auto refusing = start_simulator(scenario());
  ASSERT_TRUE(refusing) << refusing.error();
  TempDir dir;
  json config = base_config({vcenter_entry(*refusing, kUser, "wrong")}, "http://127.0.0.1:9");
  config["FailureExitStatus"] = 2;
  Outcome got = run_collector(dir, config, {.ca_files = {refusing->ca_file()}});
  EXPECT_EQ(got.status, 0);
  const std::vector<std::string> err = normalised_lines(got.err);
  ASSERT_GE(err.size(), 2u);
  EXPECT_EQ(std::vector(err.begin(), err.begin() + 2),
            (std::vector<std::string>{
                "@ Could not decode configuration file",
                "@ FailureExitStatus: expected an exit status from 1 to 125 other than 2"}));
}

// Waits, at most 25 seconds, until both passes of a test will read their clocks in one minute:
// a window ending in the first second of a minute still belongs to the minute before.
void wait_for_the_start_of_a_minute() {
  using namespace std::chrono;
  const auto second = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() % 60;
  if (second >= 2 && second <= 35) return;
  std::this_thread::sleep_for(seconds((62 - second) % 60));
}

// Two passes in one minute with Interval 60: one point per series, at a multiple of 60, the
// SelfMetrics point too; the second pass's values replace the first's.
TEST(AlignTimestamps, TwoPassesInOneMinuteStoreOnePointPerSeries) {
  auto vcenter = start_simulator(scenario());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::InfluxServer::start();
  ASSERT_TRUE(influx) << influx.error();
  ASSERT_TRUE((*influx)->create_database("vc"));
  TempDir dir;
  json config = base_config({vcenter_entry(*vcenter)}, (*influx)->address());
  config["Metrics"][1]["Definition"].push_back(
      {{"Metric", "net.usage.average"}, {"Instances", "*"}});
  config["AlignTimestamps"] = true;
  config["SelfMetrics"] = true;
  const RunOptions options{.ca_files = {vcenter->ca_file()}};

  wait_for_the_start_of_a_minute();
  for (int pass = 0; pass < 2; ++pass) {
    Outcome got = run_collector(dir, config, options);
    ASSERT_EQ(got.status, 0) << got.err;
  }
  auto answer = (*influx)->query_json("SELECT * FROM /.*/ GROUP BY *", "vc");
  ASSERT_TRUE(answer) << answer.error();
  std::map<std::string, int> series_per_measurement;
  for (const json& series : (*answer)["results"][0].value("series", json::array())) {
    const std::string measurement = series["name"].get<std::string>();
    ++series_per_measurement[measurement];
    ASSERT_EQ(series["values"].size(), 1u) << series.dump();
    const int64_t time = series["values"][0][0].get<int64_t>();
    EXPECT_EQ(time % 60, 0) << series.dump();
  }
  EXPECT_EQ(series_per_measurement,
            (std::map<std::string, int>{
                {"hostsystem", 2}, {"net", 2}, {"vc2influx", 1}, {"virtualmachine", 2}}));
}

}  // namespace
}  // namespace faults
