#include "support/collector_pass.h"

namespace testsupport {

nlohmann::json metric_group(const std::vector<std::string>& types,
                            const std::vector<std::pair<std::string, std::string>>& definitions) {
  nlohmann::json defs = nlohmann::json::array();
  for (const auto& [counter, instances] : definitions) {
    defs.push_back({{"Metric", counter}, {"Instances", instances}});
  }
  return {{"ObjectType", types}, {"Definition", defs}};
}

nlohmann::json collector_config(const PassConfig& pass) {
  return {{"VCenters", pass.vcenters},
          {"Metrics", pass.metrics},
          {"Interval", 60},
          {"Domain", pass.domain},
          {"InfluxDB", {{"Hostname", pass.influx_address}, {"Database", pass.database}}}};
}

Outcome run_collector(const TempDir& dir, const nlohmann::json& config, const RunOptions& options) {
  std::string config_path = dir.write("config.json", config.dump(2));
  std::string bundle;
  for (const std::string& ca : options.ca_files) bundle += read_file(ca);
  std::string ca_path = bundle.empty() ? "" : dir.write("ca-bundle.pem", bundle);

  std::vector<std::string> argv = options.wrapper;
  argv.insert(argv.end(), {VC2INFLUX_EXE, "-config", config_path});
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  return run_captured(argv, dir.path(),
                      {.env = child_environment(ca_path),
                       .timeout_s = options.timeout_s,
                       .broken_stdout = options.broken_stdout,
                       .broken_stderr = options.broken_stderr});
}

void PassSuite::SetUpTestSuite() {
  auto influx = InfluxServer::start();
  ASSERT_TRUE(influx) << influx.error();
  s_influx = std::move(*influx);
}

void PassSuite::TearDownTestSuite() { s_influx.reset(); }

nlohmann::json PassSuite::pass_config(const sim::Simulator& simulator,
                                      std::vector<nlohmann::json> metrics,
                                      const std::string& database) {
  return collector_config({.vcenters = {vcenter_entry(simulator)},
                           .metrics = std::move(metrics),
                           .domain = ".lab.local",
                           .influx_address = s_influx->address(),
                           .database = database});
}

std::vector<StoredPoint> PassSuite::stored_points(const std::string& database) {
  auto points = s_influx->stored_points(database);
  EXPECT_TRUE(points) << points.error();
  return points ? *points : std::vector<StoredPoint>{};
}

}  // namespace testsupport
