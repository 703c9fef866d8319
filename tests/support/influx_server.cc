#include "support/influx_server.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/raw_http.h"

namespace testsupport {
namespace {

constexpr const char* kInfluxd = "/usr/bin/influxd";

std::string config_text(const std::string& dir, int http_port, int rpc_port,
                        const InfluxOptions& options) {
  std::string text;
  text += "reporting-disabled = true\n";
  text += "bind-address = \"127.0.0.1:" + std::to_string(rpc_port) + "\"\n";
  text += "[meta]\n  dir = \"" + dir + "/meta\"\n";
  text += "[data]\n  dir = \"" + dir + "/data\"\n  wal-dir = \"" + dir + "/wal\"\n";
  text += "  query-log-enabled = false\n";
  text += "[monitor]\n  store-enabled = false\n";
  text += "[continuous_queries]\n  enabled = false\n";
  text += "[http]\n  enabled = true\n";
  text += "  bind-address = \"127.0.0.1:" + std::to_string(http_port) + "\"\n";
  text += std::string("  auth-enabled = ") + (options.auth ? "true" : "false") + "\n";
  if (options.max_body_size > 0) {
    text += "  max-body-size = " + std::to_string(options.max_body_size) + "\n";
  }
  text += "  log-enabled = false\n";
  if (!options.tls_certificate.empty()) {
    text += "  https-enabled = true\n";
    text += "  https-certificate = \"" + options.tls_certificate + "\"\n";
    text += "  https-private-key = \"" + options.tls_key + "\"\n";
    text += "  unix-socket-enabled = true\n";
    text += "  bind-socket = \"" + dir + "/influxd.sock\"\n";
  }
  return text;
}

}  // namespace

std::expected<std::unique_ptr<InfluxServer>, std::string> InfluxServer::start(
    InfluxOptions options) {
  std::string last_error;
  // A free port can be taken by someone else before influxd binds it: try again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<InfluxServer> server(new InfluxServer());
    server->m_options = options;
    auto launched = server->launch();
    if (launched) return server;
    last_error = launched.error();
  }
  return std::unexpected(last_error);
}

InfluxServer::~InfluxServer() {
  m_process.reset();
  if (!m_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }
}

std::string InfluxServer::address() const {
  return std::string(tls() ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_http_port);
}

std::expected<void, std::string> InfluxServer::launch() {
  auto dir = make_temp_dir("vc2influx-influxd-");
  if (!dir) return std::unexpected(dir.error());
  m_dir = *dir;
  m_http_port = free_port();
  int rpc_port = free_port();
  while (rpc_port == m_http_port) rpc_port = free_port();
  if (m_http_port == 0 || rpc_port == 0) return std::unexpected("no free port on 127.0.0.1");

  std::string config_path = m_dir + "/influxdb.conf";
  std::ofstream(config_path) << config_text(m_dir, m_http_port, rpc_port, m_options);
  auto process = Process::spawn({kInfluxd, "run", "-config", config_path}, m_dir + "/influxd.log");
  if (!process) return std::unexpected(process.error());
  m_process = std::move(*process);
  auto ready = wait_until_ready();
  if (!ready) return ready;
  if (!m_options.auth) return {};
  // With no user yet, InfluxDB lets anyone create the first admin.
  auto created = query("CREATE USER \"" + m_options.admin_user + "\" WITH PASSWORD '" +
                       m_options.admin_password + "' WITH ALL PRIVILEGES");
  if (!created) return std::unexpected("cannot create the admin user: " + created.error());
  return {};
}

std::expected<void, std::string> InfluxServer::wait_until_ready() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!m_process->running()) {
      return std::unexpected("influxd ended early:\n" + file_tail(m_dir + "/influxd.log"));
    }
    auto answer = request("GET", "/ping");
    if (answer && answer->status == 204) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::unexpected("influxd did not answer /ping:\n" + file_tail(m_dir + "/influxd.log"));
}

std::expected<RawAnswer, std::string> InfluxServer::request(
    std::string_view method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers) const {
  if (tls()) return raw_request_unix(socket_path(), method, target, headers);
  return raw_request(m_http_port, method, target, headers);
}

std::expected<std::string, std::string> InfluxServer::query(std::string_view statement,
                                                            std::string_view database) const {
  std::string target = "/query?q=" + url_encode(statement) + "&epoch=s";
  if (!database.empty()) target += "&db=" + url_encode(database);
  std::vector<std::pair<std::string, std::string>> headers;
  if (m_options.auth) {
    headers.emplace_back("Authorization",
                         "Basic " + base64(m_options.admin_user + ":" + m_options.admin_password));
  }
  auto answer = request("POST", target, headers);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) {
    return std::unexpected("status " + std::to_string(answer->status) + ": " + answer->body);
  }
  return answer->body;
}

std::expected<nlohmann::json, std::string> InfluxServer::query_json(
    std::string_view statement, std::string_view database) const {
  auto text = query(statement, database);
  if (!text) return std::unexpected(text.error());
  nlohmann::json parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected("not JSON: " + *text);
  return parsed;
}

std::expected<std::vector<StoredPoint>, std::string> InfluxServer::stored_points(
    std::string_view database, std::string_view select) const {
  auto answer = query_json(select, database);
  if (!answer) return std::unexpected(answer.error());
  std::vector<StoredPoint> points;
  for (const nlohmann::json& series :
       (*answer)["results"][0].value("series", nlohmann::json::array())) {
    StoredPoint series_point{series["name"].get<std::string>(), {}};
    const nlohmann::json series_tags = series.value("tags", nlohmann::json::object());
    for (const auto& [key, value] : series_tags.items()) {
      if (!value.get<std::string>().empty()) series_point.tags[key] = value.get<std::string>();
    }
    const nlohmann::json& columns = series["columns"];
    for (const nlohmann::json& row : series["values"]) {
      StoredPoint& point = points.emplace_back(series_point);
      point.time = row[0].get<int64_t>();
      for (size_t i = 1; i < row.size(); ++i) {
        if (row[i].is_number_integer()) point.fields[columns[i].get<std::string>()] = row[i];
      }
    }
  }
  return points;
}

std::expected<void, std::string> InfluxServer::create_database(std::string_view name) const {
  std::string statement = "CREATE DATABASE \"";
  for (char c : name) {
    if (c == '"' || c == '\\') statement += '\\';
    statement += c;
  }
  statement += '"';
  auto answer = query_json(statement);
  if (!answer) return std::unexpected(answer.error());
  const auto& results = (*answer)["results"];
  if (results.is_array() && !results.empty() && results[0].contains("error")) {
    return std::unexpected(results[0]["error"].dump());
  }
  return {};
}

}  // namespace testsupport
