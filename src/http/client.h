#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small HTTP(S) client over libcurl: one connection pool and one in-memory cookie store per
// Client. Transport errors are kept apart from HTTP status codes.
namespace http {

struct Settings {
  bool use_env_proxy = true;    // false: no proxy at all, whatever the environment says
  long connect_timeout_s = 30;  // connection set-up (name lookup, proxy, TCP)
  long tls_handshake_timeout_s = 10;
  // A transfer that receives and sends no byte for this long fails; a slow answer that is
  // still arriving is waited for, unless it stays below `floor_rate` for as long.
  long progress_timeout_s = 300;
  long floor_rate = 1000;  // bytes a second, either way
  long keepalive_s = 30;   // TCP keep-alive probes
  long max_idle_connections = 2;
  long max_idle_age_s = 90;
  bool cookies = true;  // in-memory cookie store
  // A PEM file of the CAs that alone are trusted for the server (check_ca_file); empty: the
  // system's roots, or SSL_CERT_FILE and SSL_CERT_DIR where set.
  std::string ca_file;
};

// A request body made while it is sent, for bodies too large to keep another copy of.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // The exact number of bytes read() gives from the first byte to the end.
  virtual uint64_t size() const = 0;
  // Copies the next bytes, at most `capacity`, to `buffer` and gives how many; 0 at the end.
  virtual size_t read(char* buffer, size_t capacity) = 0;
  // Starts again at the first byte, for a resend on a fresh connection. False when it cannot.
  virtual bool rewind() = 0;
};

struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // an empty value is sent empty
  std::string body;
  // When set, the body comes from here instead of `body`. It must outlive perform().
  BodySource* body_source = nullptr;
  std::string basic_user;  // Basic authentication when not empty
  std::string basic_password;
  // A request that ends a session (a logout): still sent after a stop signal, but then given
  // at most kStopGraceSeconds in all. Every other transfer ends as soon as a stop is asked for.
  bool ends_session = false;
  // A request that opens a session (a login): not begun after a stop signal, but one under way
  // is given kStopGraceSeconds to finish, so that its session can be logged out instead of
  // being left open on the server.
  bool opens_session = false;
};

inline constexpr long kStopGraceSeconds = 10;

// The longest wait a setting is taken to ask for, about 100 years: longer ones mean "no bound"
// in practice, and a count of nanoseconds or milliseconds of this still fits 64 bits.
inline constexpr long kLongestWaitSeconds = 100L * 366 * 24 * 3600;

struct Response {
  long status = 0;
  std::string content_type{};
  std::string retry_after{};  // the final answer's Retry-After header, trimmed; empty when none
};

// Receives the body as it arrives. Returning false aborts the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

// Called once with the status line and headers before the first body chunk.
using HeadSink = std::function<void(const Response&)>;

// One request of Client::perform_together and what became of it.
struct Exchange {
  Request request;
  HeadSink head;
  BodySink body;
  std::expected<Response, std::string> result = std::unexpected(std::string("not sent"));
};

class Client {
 public:
  virtual ~Client() = default;
  // The body goes to `body` piece by piece; `head` (optional) sees the status first.
  virtual std::expected<Response, std::string> perform(const Request& request, const HeadSink& head,
                                                       const BodySink& body) = 0;
  // Many small requests: at most `parallel` of them under way at once, on this thread, each
  // with the bounds of perform() and a result of its own. The libcurl client runs them over
  // connections of their own, closed when all are done; this one sends them one by one.
  virtual void perform_together(std::span<Exchange> exchanges, size_t parallel) {
    (void)parallel;
    for (Exchange& e : exchanges) e.result = perform(e.request, e.head, e.body);
  }
  virtual void close_idle_connections() = 0;
};

std::unique_ptr<Client> make_curl_client(Settings settings);

// How a failed request is told, by this client and by the readers of its answers: the method as
// a word, the URL without user information or passwords in quotes, then the reason
// ("Post \"https://vc/sdk\": ...").
std::string failure_text(const Request& request, std::string_view reason);

}  // namespace http
