#include "support/victoria_server.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/raw_http.h"

namespace testsupport {

std::expected<std::unique_ptr<VictoriaServer>, std::string> VictoriaServer::start() {
  std::unique_ptr<VictoriaServer> server(new VictoriaServer());
  server->m_dir = std::make_unique<TempDir>("vc2influx-victoria-");
  if (server->m_dir->path().empty()) return std::unexpected(std::string("no temporary directory"));
  server->m_port = free_port();
  const std::string dir = server->m_dir->path();
  auto process = Process::spawn(
      {"victoria-metrics", "-httpListenAddr=127.0.0.1:" + std::to_string(server->m_port),
       "-storageDataPath=" + dir + "/data", "-retentionPeriod=100y"},
      dir + "/victoria.log");
  if (!process) return std::unexpected(process.error());
  server->m_process = std::move(*process);
  if (!wait_for_port(server->m_port, 30)) {
    return std::unexpected("victoria-metrics did not start: " + file_tail(dir + "/victoria.log"));
  }
  return server;
}

std::expected<std::vector<VictoriaSample>, std::string> VictoriaServer::samples(
    const std::string& prefix) const {
  // What was just written is searchable only after a flush.
  auto flushed = raw_request(m_port, "GET", "/internal/force_flush");
  if (!flushed || flushed->status != 200) return std::unexpected(std::string("flush failed"));
  auto answer = raw_request(
      m_port, "GET", "/api/v1/export?match[]=" + url_encode("{__name__=~\"" + prefix + ".*\"}"));
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) return std::unexpected("export: " + answer->body);
  std::vector<VictoriaSample> samples;
  std::istringstream lines(answer->body);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json series = nlohmann::json::parse(line, nullptr, false);
    if (!series.is_object()) return std::unexpected("export line: " + line);
    const auto& metric = series["metric"];
    for (size_t i = 0; i < series["values"].size(); ++i) {
      samples.push_back({metric.value("__name__", ""), metric.value("name", ""),
                         series["values"][i].get<int64_t>(),
                         series["timestamps"][i].get<int64_t>() / 1000});
    }
  }
  std::ranges::sort(samples);
  return samples;
}

}  // namespace testsupport
