#include "support/influx_contract.h"

#include <nlohmann/json.hpp>

#include "support/gzip.h"

namespace testsupport {
namespace {

using nlohmann::json;

// The value of query parameter `name` of `target`, undecoded; nothing when absent.
std::optional<std::string> parameter(const std::string& target, const std::string& name) {
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  std::string_view query = std::string_view(target).substr(mark + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, pair.find('=')) == name) {
      return std::string(pair.find('=') == std::string_view::npos ? ""
                                                                  : pair.substr(name.size() + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::vector<std::string> lines_of_body(const std::string& body) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    if (end > start) lines.push_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

CaptureOptions InfluxContract::options() {
  CaptureOptions options;
  options.answer_for = [this](const CapturedRequest& request) { return answer(request); };
  return options;
}

void InfluxContract::queue(Answer answer) {
  std::lock_guard lock(m_mutex);
  m_next.push_back(std::move(answer));
}

std::vector<std::string> InfluxContract::stored() const {
  std::lock_guard lock(m_mutex);
  return m_stored;
}

uint64_t InfluxContract::largest_body() const {
  std::lock_guard lock(m_mutex);
  return m_largest;
}

Answer InfluxContract::refuse(int status, const std::string& message) const {
  json body = m_setup.version == Version::kInflux2
                  ? json{{"code", status == 401   ? "unauthorized"
                                  : status == 403 ? "forbidden"
                                  : status == 404 ? "not found"
                                  : status == 413 ? "request too large"
                                                  : "invalid"},
                         {"message", message}}
                  : json{{"error", message}};
  return Answer{.status = status,
                .headers = {{"Content-Type", "application/json; charset=utf-8"}},
                .body = body.dump()};
}

Answer InfluxContract::answer(const CapturedRequest& request) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_next.empty()) {
      Answer next = std::move(m_next.front());
      m_next.pop_front();
      return next;
    }
  }
  const std::string target = request.target();
  const std::string path = target.substr(0, target.find('?'));
  const bool v3_path = path == "/api/v3/write_lp";
  const bool served = path == "/api/v2/write" || (v3_path && m_setup.version == Version::kInflux3);
  if (request.method() != "POST" || !served) return refuse(404, "path not found");

  const std::string authorization = request.header("Authorization").value_or("");
  const std::string scheme = v3_path ? "Bearer " : "Token ";
  if (authorization == scheme + m_setup.read_only_token) {
    return refuse(403, "insufficient permissions for write");
  }
  if (authorization != scheme + m_setup.token) return refuse(401, "unauthorized access");

  if (v3_path) {
    if (parameter(target, "db") != m_setup.database) {
      return refuse(404, "database not found: " + parameter(target, "db").value_or(""));
    }
    if (parameter(target, "precision") != "second") return refuse(400, "invalid precision");
  } else {
    if (parameter(target, "org") != m_setup.org) {
      return refuse(
          404, "organization name \"" + parameter(target, "org").value_or("") + "\" not found");
    }
    if (parameter(target, "bucket") != m_setup.bucket) {
      return refuse(404, "bucket \"" + parameter(target, "bucket").value_or("") + "\" not found");
    }
    if (parameter(target, "precision") != "s") return refuse(400, "invalid precision");
  }

  std::optional<std::string> body = request.body;
  if (request.header("Content-Encoding") == "gzip") body = gunzip(request.body);
  if (!body) return refuse(400, "unable to decode gzip body");
  return store(*body);
}

Answer InfluxContract::store(const std::string& body) {
  if (body.size() > m_setup.max_body) {
    return refuse(413, m_setup.version == Version::kInflux2
                           ? "unable to read data: points batch is too large"
                           : "the request was too large");
  }
  std::vector<std::string> lines = lines_of_body(body);
  json refused = json::array();
  size_t refused_count = 0;
  std::string first_refused;
  std::lock_guard lock(m_mutex);
  m_largest = std::max<uint64_t>(m_largest, body.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("refused ") && !lines[i].starts_with("refused,")) {
      m_stored.push_back(lines[i]);
      continue;
    }
    ++refused_count;
    if (refused.size() < 100) {
      refused.push_back({{"original_line", lines[i]},
                         {"line_number", i + 1},
                         {"error_message", "invalid column type for column 'f'"}});
    }
  }
  if (refused_count == 0) return Answer{};
  if (m_setup.version == Version::kInflux3) {
    return Answer{
        .status = 400,
        .headers = {{"Content-Type", "application/json"}},
        .body =
            json{{"error", "partial write of line protocol occurred"}, {"data", refused}}.dump()};
  }
  return refuse(422,
                "failure writing points to database: partial write: field type conflict: "
                "input field \"f\" on measurement \"refused\" is type integer, already "
                "exists as type float dropped=" +
                    std::to_string(refused_count));
}

}  // namespace testsupport
