#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP(S) client over libcurl: one connection pool and one in-memory cookie store per
// Client. Transport errors are kept apart from HTTP status codes.
namespace http {

struct Settings {
  bool use_env_proxy = true;        // false: no proxy at all, whatever the environment says
  long connect_timeout_s = 30;      // connection set-up, TLS handshake included
  long keepalive_s = 30;            // TCP keep-alive probes
  long max_idle_connections = 2;
  long max_idle_age_s = 90;
  bool cookies = true;              // in-memory cookie store
};

struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // an empty value is sent empty
  std::string body;
  std::string basic_user;  // Basic authentication when not empty
  std::string basic_password;
};

struct Response {
  long status = 0;
  std::string content_type;
};

struct TransportError {
  std::string text;  // libcurl's description, never a password
};

// Receives the body as it arrives. Returning false aborts the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// Called once with the status line and headers before the first body chunk.
using HeadSink = std::function<void(const Response&)>;

class Client {
 public:
  virtual ~Client() = default;
  // The body goes to `body` piece by piece; `head` (optional) sees the status first.
  virtual std::expected<Response, TransportError> perform(const Request& request,
                                                          const HeadSink& head,
                                                          const BodySink& body) = 0;
  virtual void close_idle_connections() = 0;
};

std::unique_ptr<Client> make_curl_client(Settings settings);

}  // namespace http
