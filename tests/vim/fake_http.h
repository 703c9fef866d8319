#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/client.h"

namespace vim {

// One canned exchange: the status and body to replay, and how.
struct Canned {
  Canned(long status_, std::string body_, size_t chunk_ = 65536, std::string transport_error_ = {})
      : status(status_),
        body(std::move(body_)),
        chunk(chunk_),
        transport_error(std::move(transport_error_)) {}
  long status = 200;
  std::string body;
  size_t chunk = 65536;         // size of the pieces the body arrives in
  std::string transport_error;  // when set, the transfer fails after the body
};

// Replays canned answers in order and keeps the requests it was given.
class FakeHttp : public http::Client {
 public:
  std::deque<Canned> answers;
  std::vector<http::Request> requests;
  int idle_closes = 0;
  bool aborted = false;  // the body sink asked to stop

  std::expected<http::Response, http::TransportError> perform(const http::Request& request,
                                                              const http::HeadSink& head,
                                                              const http::BodySink& body) override {
    requests.push_back(request);
    if (http::BodySource* source = request.body_source) {
      // Kept as the bytes that would have gone out; the source does not outlive the call.
      std::string& sent = requests.back().body;
      sent.clear();
      char buffer[4096];
      while (size_t n = source->read(buffer, sizeof buffer)) sent.append(buffer, n);
      requests.back().body_source = nullptr;
    }
    if (answers.empty()) return std::unexpected(http::TransportError{"no canned answer"});
    Canned canned = std::move(answers.front());
    answers.pop_front();
    http::Response response{canned.status, "text/xml; charset=utf-8"};
    if (head) head(response);
    std::string_view rest = canned.body;
    while (!rest.empty()) {
      size_t n = std::min(canned.chunk, rest.size());
      if (!body(rest.substr(0, n))) {
        aborted = true;
        return std::unexpected(http::TransportError{"Failure writing output to destination"});
      }
      rest.remove_prefix(n);
    }
    if (!canned.transport_error.empty()) {
      return std::unexpected(http::TransportError{canned.transport_error});
    }
    return response;
  }

  void close_idle_connections() override { ++idle_closes; }
};

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VC2INFLUX_WIRE_DIR) + "/" + name, std::ios::binary);
  if (!in) ADD_FAILURE() << "missing fixture " << name;
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace vim
