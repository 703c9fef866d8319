#pragma once

// The program against simulated vCenters: their login, the configuration that names them, and a
// suite fixture that runs one pass into a real InfluxDB shared by the suite's cases.
//
//   class Points : public testsupport::PassSuite {};
//   TEST_F(Points, ...) {
//     auto simulator = testsupport::start_simulator(scenario);
//     json config = pass_config(*simulator, metrics, "db");
//     ASSERT_TRUE(s_influx->create_database("db"));
//     testsupport::Outcome got = run_pass(config, simulator->ca_file());
//     ... stored_points("db") ...
//   }

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "sim/simulator.h"
#include "support/influx_server.h"
#include "support/process.h"

namespace testsupport {

// The login of the simulated vCenters: theirs where a scenario names no credentials, and the
// configuration entries'.
inline constexpr char kUser[] = "collector@vsphere.local";
inline constexpr char kPassword[] = "S3cret!pw";

// The simulator on `scenario_json`, with the login above where the scenario names none.
std::expected<sim::Simulator, std::string> start_simulator(const std::string& scenario_json,
                                                           sim::Options options = {});

// The configuration entry of a vCenter served by `simulator`.
nlohmann::json vcenter_entry(const sim::Simulator& simulator, const std::string& user = kUser,
                             const std::string& password = kPassword);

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

  // One pass of the program with `config` (written into the case's directory), trusting
  // `ca_file` and no proxy.
  Outcome run_pass(const nlohmann::json& config, const std::string& ca_file) const;

  // Every point of `database`, series by series; none where the query fails.
  static std::vector<StoredPoint> stored_points(const std::string& database);

  static inline std::unique_ptr<InfluxServer> s_influx;
  TempDir m_dir{"vc2influx-pass-"};
};

}  // namespace testsupport
