// One collector pass against a real influxd with its default write limits, then what the
// server holds: bench/run's proof that every point of a pass is stored.
//
//   bench_influxd_pass CONFIG_TEMPLATE DIR COLLECTOR
//
// Starts influxd (tests/support/influx_server.h: loopback, free ports, a fresh data directory),
// creates the template's database, fills @INFLUXDB@ of the template with the server's address
// into DIR/influxd-config.json and runs COLLECTOR on it with this environment's SSL_CERT_FILE.
// The collector's output goes to DIR/stdout and DIR/stderr. Prints "NAME POINTS" for every
// measurement stored, then "total POINTS"; exits 1 when something could not be done.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "support/influx_server.h"
#include "support/process.h"

namespace {

int fail(const std::string& what) {
  std::cerr << "bench_influxd_pass: " << what << "\n";
  return 1;
}

// The points of one measurement: the largest count among its fields, since every point of a
// pass carries the field that all of them have.
std::expected<int64_t, std::string> points_of(const testsupport::InfluxServer& server,
                                              const std::string& database,
                                              const std::string& measurement) {
  auto answer = server.query_json("SELECT COUNT(*) FROM \"" + measurement + "\"", database);
  if (!answer) return std::unexpected(answer.error());
  int64_t most = 0;
  for (const auto& series : (*answer)["results"][0].value("series", nlohmann::json::array())) {
    const auto& row = series["values"][0];
    for (size_t i = 1; i < row.size(); ++i) {
      if (row[i].is_number()) most = std::max(most, row[i].get<int64_t>());
    }
  }
  return most;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: bench_influxd_pass CONFIG_TEMPLATE DIR COLLECTOR");
  const std::string dir = argv[2];
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  std::string config = text.str();
  if (!in) return fail(std::string("cannot read ") + argv[1]);

  auto server = testsupport::InfluxServer::start();
  if (!server) return fail(server.error());
  const std::string database = nlohmann::json::parse(config, nullptr, false)
                                   .value("InfluxDB", nlohmann::json::object())
                                   .value("Database", "");
  if (auto created = (*server)->create_database(database); !created) return fail(created.error());
  const std::string placeholder = "@INFLUXDB@";
  const size_t at = config.find(placeholder);
  if (at == std::string::npos) return fail("no @INFLUXDB@ in the template");
  config.replace(at, placeholder.size(), (*server)->address());
  const std::string config_path = dir + "/influxd-config.json";
  std::ofstream(config_path) << config;

  const char* ca = std::getenv("SSL_CERT_FILE");
  testsupport::Outcome ran = testsupport::run_captured(
      {argv[3], "-config", config_path}, dir,
      {.env = testsupport::child_environment(ca ? ca : ""), .timeout_s = 1800});
  if (ran.status != 0) return fail("the collector ended with status " + std::to_string(ran.status));

  auto measurements = (*server)->query_json("SHOW MEASUREMENTS", database);
  if (!measurements) return fail(measurements.error());
  int64_t total = 0;
  for (const auto& series :
       (*measurements)["results"][0].value("series", nlohmann::json::array())) {
    for (const auto& row : series["values"]) {
      const std::string name = row[0].get<std::string>();
      auto points = points_of(**server, database, name);
      if (!points) return fail(points.error());
      std::cout << name << " " << *points << "\n";
      total += *points;
    }
  }
  std::cout << "total " << total << "\n";
  return 0;
}
