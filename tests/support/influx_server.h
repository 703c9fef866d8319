#pragma once

#include <expected>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/raw_http.h"

// A real InfluxDB 1.x server (/usr/bin/influxd) for end-to-end tests.
//
//   auto server = testsupport::InfluxServer::start();
//   ASSERT_TRUE(server) << server.error();
//   ASSERT_TRUE((*server)->create_database("vc"));
//   ... write to (*server)->address() ...
//   auto answer = (*server)->query_json("SELECT * FROM /.*/ GROUP BY *", "vc");
//
// It listens on 127.0.0.1 on free ports, keeps its data in a fresh temporary directory, sends
// no usage reports, and is stopped and its directory removed when the object is destroyed.
// Starting takes about a second, so share one server between the cases of a test.
namespace testsupport {

struct InfluxOptions {
  // With auth, an admin user is created first and every helper below logs in as that user.
  bool auth = false;
  std::string admin_user = "admin";
  std::string admin_password = "admin-secret";  // no single quotes: it goes into InfluxQL
  // The largest write body it takes; 0 keeps influxd's default of 25,000,000 bytes.
  long max_body_size = 0;
  // PEM files of a certificate for 127.0.0.1 and its key (make_tls_files): with both, the port
  // speaks HTTPS, and the helpers below go through a Unix socket of the server instead.
  std::string tls_certificate = {};
  std::string tls_key = {};
};

// A stored point as a query of every series shows it: its measurement and its tags, without the
// empty values that GROUP BY * adds, its integer fields (those it has) and its time in seconds.
struct StoredPoint {
  std::string measurement;
  std::map<std::string, std::string> tags;
  std::map<std::string, int64_t> fields = {};
  int64_t time = 0;
};

class InfluxServer {
 public:
  static std::expected<std::unique_ptr<InfluxServer>, std::string> start(
      InfluxOptions options = {});
  ~InfluxServer();
  InfluxServer(const InfluxServer&) = delete;
  InfluxServer& operator=(const InfluxServer&) = delete;

  int port() const { return m_http_port; }
  std::string address() const;  // "http://127.0.0.1:<port>", "https://..." with TLS
  const InfluxOptions& options() const { return m_options; }

  // Runs InfluxQL through POST /query (times in epoch seconds) and gives back the JSON text of
  // a 200 answer; any other answer is an error holding the status and body.
  std::expected<std::string, std::string> query(std::string_view statement,
                                                std::string_view database = {}) const;
  // The same, parsed.
  std::expected<nlohmann::json, std::string> query_json(std::string_view statement,
                                                        std::string_view database = {}) const;
  std::expected<void, std::string> create_database(std::string_view name) const;
  // Every point of `database` that `select` (grouped by every tag) gives, series by series.
  std::expected<std::vector<StoredPoint>, std::string> stored_points(
      std::string_view database, std::string_view select = "SELECT * FROM /.*/ GROUP BY *") const;

 private:
  InfluxServer() = default;
  std::expected<void, std::string> launch();
  std::expected<void, std::string> wait_until_ready();
  bool tls() const { return !m_options.tls_certificate.empty(); }
  std::string socket_path() const { return m_dir + "/influxd.sock"; }
  std::expected<RawAnswer, std::string> request(
      std::string_view method, std::string_view target,
      const std::vector<std::pair<std::string, std::string>>& headers = {}) const;

  InfluxOptions m_options;
  std::string m_dir;
  int m_http_port = 0;
  std::unique_ptr<Process> m_process;
};

}  // namespace testsupport
