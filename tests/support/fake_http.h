#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/client.h"

// The one stand-in for HTTP below the SOAP client: canned answers instead of a network.
// Header-only, so that the fuzzers and benchmarks, which build without the tests, use it too.
namespace testsupport {

// One answer to replay: its status and body, the size of the pieces the body arrives in, and
// a transport error to end the transfer with after the body.
struct Canned {
  Canned(long status_, std::string body_, size_t chunk_ = 65536, std::string transport_error_ = {})
      : status(status_),
        body(std::move(body_)),
        chunk(chunk_),
        transport_error(std::move(transport_error_)) {}
  long status = 200;
  std::string body;
  size_t chunk = 65536;
  std::string transport_error;
};

// Replays the canned answers in order, one per request, and keeps the requests it was given
// (a body made while sent kept as the bytes it gave). A request past the last answer fails
// with "no canned answer", unless `repeat_last` gives the last answer to every later one.
class FakeHttp : public http::Client {
 public:
  std::deque<Canned> answers;
  bool repeat_last = false;
  std::vector<http::Request> requests;
  int idle_closes = 0;
  bool aborted = false;  // the body sink asked to stop

  std::expected<http::Response, std::string> perform(const http::Request& request,
                                                     const http::HeadSink& head,
                                                     const http::BodySink& body) override {
    keep(request);
    if (answers.empty()) return std::unexpected(std::string("no canned answer"));
    Canned canned =
        repeat_last && answers.size() == 1 ? answers.front() : std::move(answers.front());
    if (!repeat_last || answers.size() > 1) answers.pop_front();
    http::Response response{canned.status, "text/xml; charset=utf-8"};
    if (head) head(response);
    std::string_view rest = canned.body;
    while (!rest.empty()) {
      size_t n = std::min(canned.chunk, rest.size());
      if (!body(rest.substr(0, n))) {
        aborted = true;
        return std::unexpected(std::string("Failure writing output to destination"));
      }
      rest.remove_prefix(n);
    }
    if (!canned.transport_error.empty()) {
      return std::unexpected(std::string(canned.transport_error));
    }
    return response;
  }

  void close_idle_connections() override { ++idle_closes; }

  // A client for code that takes ownership of one (a SOAP client, a session) while the test
  // keeps this fake, to read what it saw after the owner is gone.
  std::unique_ptr<http::Client> borrowed() { return std::make_unique<Borrowed>(*this); }

 private:
  class Borrowed : public http::Client {
   public:
    explicit Borrowed(FakeHttp& fake) : m_fake(fake) {}
    std::expected<http::Response, std::string> perform(const http::Request& request,
                                                       const http::HeadSink& head,
                                                       const http::BodySink& body) override {
      return m_fake.perform(request, head, body);
    }
    void close_idle_connections() override { m_fake.close_idle_connections(); }

   private:
    FakeHttp& m_fake;
  };

  void keep(const http::Request& request) {
    requests.push_back(request);
    http::BodySource* source = request.body_source;
    if (source == nullptr) return;
    // The source does not outlive the call.
    std::string& sent = requests.back().body;
    sent.clear();
    char buffer[4096];
    while (size_t n = source->read(buffer, sizeof buffer)) sent.append(buffer, n);
    requests.back().body_source = nullptr;
  }
};

}  // namespace testsupport
