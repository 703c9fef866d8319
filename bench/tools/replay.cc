// Sends the requests of a simulator request log again, in order, and records the answers: what
// a client that does nothing with the bytes waits for, and the bytes themselves for the parser
// floor.
//
//   bench_replay URL REQUESTS_JSONL OUT_DIR
//
// Writes each answer to OUT_DIR/NN-Method.xml and prints one line per request:
// "method request_bytes answer_bytes status seconds". Session cookies are kept as a client keeps
// them, so the log of a whole pass (logins and logouts included) replays as it was made. Container
// views get new identifiers on the second run; requests naming a view are given the new one. An
// answer whose status differs from the logged one stops the replay.
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.h"

namespace {

constexpr std::string_view kViewOpen = "type=\"ContainerView\">";

// The identifiers of the container views named in `xml`, in order.
std::vector<std::string> view_ids(std::string_view xml) {
  std::vector<std::string> ids;
  for (size_t at = xml.find(kViewOpen); at != std::string_view::npos;
       at = xml.find(kViewOpen, at)) {
    at += kViewOpen.size();
    size_t end = xml.find('<', at);
    if (end == std::string_view::npos) break;
    ids.emplace_back(xml.substr(at, end - at));
  }
  return ids;
}

// Views of the logged pass -> the views this replay made in their place.
class ViewMap {
 public:
  void made(std::string_view answer) {
    for (std::string& id : view_ids(answer)) m_fresh.push_back(std::move(id));
  }
  std::string rewrite(std::string body) {
    for (const std::string& old_id : view_ids(body)) {
      if (!m_map.contains(old_id) && !m_fresh.empty()) {
        m_map[old_id] = m_fresh.front();
        m_fresh.pop_front();
      }
    }
    for (const auto& [old_id, new_id] : m_map) {
      std::string from = std::string(kViewOpen) + old_id + "<";
      std::string to = std::string(kViewOpen) + new_id + "<";
      for (size_t at = body.find(from); at != std::string::npos; at = body.find(from, at)) {
        body.replace(at, from.size(), to);
        at += to.size();
      }
    }
    return body;
  }

 private:
  std::deque<std::string> m_fresh;
  std::map<std::string, std::string> m_map;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_replay URL REQUESTS_JSONL OUT_DIR\n");
    return 2;
  }
  const std::string url = argv[1];
  std::ifstream log(argv[2]);
  if (!log) {
    std::fprintf(stderr, "bench_replay: cannot read %s\n", argv[2]);
    return 1;
  }
  http::Settings settings;
  settings.use_env_proxy = false;
  auto client = http::make_curl_client(settings);

  ViewMap views;
  std::string line;
  std::string answer;
  int index = 0;
  while (std::getline(log, line)) {
    nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object() || !entry["body"].is_string() || !entry["method"].is_string()) {
      std::fprintf(stderr, "bench_replay: line %d of the log is not a request\n", index + 1);
      return 1;
    }
    http::Request request;
    request.url = url;
    request.headers = {{"SOAPAction", "\"urn:vim25/6.5\""},
                       {"Content-Type", "text/xml; charset=\"utf-8\""}};
    const std::string method = entry["method"].get<std::string>();
    request.body = views.rewrite(entry["body"].get<std::string>());

    answer.clear();
    auto started = std::chrono::steady_clock::now();
    auto response = client->perform(request, nullptr, [&answer](std::string_view chunk) {
      answer.append(chunk);
      return true;
    });
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!response) {
      std::fprintf(stderr, "bench_replay: %s\n", response.error().c_str());
      return 1;
    }
    if (entry["status"].is_number() && entry["status"].get<long>() != response->status) {
      std::fprintf(stderr, "bench_replay: request %d (%s) answered %ld, logged %ld\n", index + 1,
                   method.c_str(), response->status, entry["status"].get<long>());
      return 1;
    }
    if (method == "CreateContainerView") views.made(answer);

    char name[64];
    std::snprintf(name, sizeof name, "/%02d-%s.xml", ++index, method.c_str());
    std::ofstream out(std::string(argv[3]) + name, std::ios::binary);
    out.write(answer.data(), static_cast<std::streamsize>(answer.size()));
    if (!out) {
      std::fprintf(stderr, "bench_replay: cannot write %s%s\n", argv[3], name);
      return 1;
    }
    std::printf("%s %zu %zu %ld %.4f\n", method.c_str(), request.body.size(), answer.size(),
                response->status, took.count());
  }
  return 0;
}
