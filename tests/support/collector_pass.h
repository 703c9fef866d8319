#pragma once

// The program against simulated vCenters: the configuration that names them, and a suite fixture
// that runs one pass into a real InfluxDB shared by the suite's cases.
//
//   class Points : public testsupport::PassSuite {};
//   TEST_F(Points, ...) {
//     auto simulator = testsupport::start_simulator(scenario);  // simulated_vcenter.h
//     json config = pass_config(*simulator, metrics, "db");
//     ASSERT_TRUE(s_influx->create_database("db"));
//     testsupport::Outcome got = run_pass(config, simulator->ca_file());
//     ... stored_points("db") ...
//   }

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/simulator.h"
#include "support/influx_server.h"
#include "support/process.h"
#include "support/simulated_vcenter.h"

namespace testsupport {

// A Metrics group: `types` with each (counter, instances) of `definitions`.
nlohmann::json metric_group(const std::vector<std::string>& types,
                            const std::vector<std::pair<std::string, std::string>>& definitions);

struct PassConfig {
  std::vector<nlohmann::json> vcenters;
  std::vector<nlohmann::json> metrics;  // the Metrics groups
  std::string domain;
  std::string influx_address;
  std::string database;
};

// A configuration of those vCenters, groups and Domain, Interval 60, writing into the database
// at the InfluxDB address; tests add their own keys to it.
nlohmann::json collector_config(const PassConfig& pass);

struct RunOptions {
  // PEM files the program's HTTPS client trusts (joined into one SSL_CERT_FILE).
  std::vector<std::string> ca_files;
  // Put before the program, e.g. valgrind and its options.
  std::vector<std::string> wrapper = {};
  std::vector<std::string> extra_args = {};  // after -config FILE, e.g. "-debug"
  int timeout_s = 60;
  // The output goes into a pipe whose reading end is already closed, as when the reader of
  // the program's output has gone away.
  bool broken_stdout = false;
  bool broken_stderr = false;
};

// Writes `config` into `dir`, runs the program with -config on it (standard input empty, no
// proxy variables) and gives back its exit status and both outputs.
Outcome run_collector(const TempDir& dir, const nlohmann::json& config, const RunOptions& options);

// One real influxd for the cases of a suite, started before the first and stopped after the
// last; each case has a directory of its own for the configuration.
class PassSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // collector_config of the vCenter served by `simulator`, Domain ".lab.local", into
  // `database` of the suite's InfluxDB.
  static nlohmann::json pass_config(const sim::Simulator& simulator,
                                    std::vector<nlohmann::json> metrics,
                                    const std::string& database);

  // One pass of the program with `config` in the case's directory, trusting `ca_file`.
  Outcome run_pass(const nlohmann::json& config, const std::string& ca_file) const {
    return run_collector(m_dir, config, {.ca_files = {ca_file}});
  }

  // Every point of `database`, series by series; none where the query fails.
  static std::vector<StoredPoint> stored_points(const std::string& database);

  static inline std::unique_ptr<InfluxServer> s_influx;
  TempDir m_dir{"vc2influx-pass-"};
};

}  // namespace testsupport
