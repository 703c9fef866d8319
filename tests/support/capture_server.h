#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// A tiny HTTP/1.1 server on 127.0.0.1 (or HTTPS, given a certificate) that records what clients
// send and answers as told, also as a broken or hostile server would: never, slowly, short.
//
//   auto server = testsupport::CaptureServer::start();   // answers 204 to everything
//   ASSERT_TRUE(server) << server.error();
//   ... send requests to (*server)->url() ...
//   auto requests = (*server)->requests();               // exact bytes of each request
//
// Each connection is served on a thread of its own and kept alive between requests, so
// clients with connection pools work. The server stops when destroyed.
namespace testsupport {

struct Answer {
  int status = 204;
  std::vector<std::pair<std::string, std::string>> headers = {};  // e.g. {"Set-Cookie", "a=1"}
  std::string body = {};
  size_t chunk_size = 0;              // > 0: sent with chunked transfer coding in such pieces
  bool close_without_answer = false;  // read the request, then close the connection silently
  bool never_answer = false;  // read the request, then say nothing while the connection lasts
  // The answer's bytes, framing included, in this many pieces `piece_gap_ms` apart.
  size_t pieces = 1;
  int piece_gap_ms = 0;
  // Content-Length promises this many bytes more than the body has; after the body, silence.
  uint64_t missing_bytes = 0;
  // When set, these bytes are the whole answer (status line and headers included), and the
  // connection is closed after them: for answers cut off anywhere.
  std::string raw = {};
};

struct CapturedRequest {
  std::string raw;           // every byte received for this request, framing included
  std::string request_line;  // e.g. "POST /write?db=x HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as received
  std::string body;                                          // with any chunked framing removed

  std::string method() const;
  std::string target() const;
  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct CaptureOptions {
  // The n-th request (counted over all connections) gets answers[n]; the last one repeats.
  std::vector<Answer> answers = {Answer{}};
  // Keep nothing, only count requests and body bytes (for benchmarks).
  bool count_only = false;
  // When set, gives the answer to each request instead of `answers`.
  std::function<Answer(const CapturedRequest&)> answer_for = {};
  // PEM files: when both are set the server speaks HTTPS (TLS) with them.
  std::string tls_certificate = {};
  std::string tls_key = {};
  // Accept connections and never read or write on them, as a port that never starts TLS.
  bool silent = false;
};

// The answers of a server or proxy that refuses bodies past a limit with 413, as nginx's
// client_max_body_size does. The limit may change as requests come: `limits` holds pairs of
// (from the n-th request on, the limit), in order; a limit of 0 refuses every body.
struct BodyLimitServer {
  std::vector<std::pair<size_t, uint64_t>> limits;
  std::string refusal_body = "<html><body><h1>413 Request Entity Too Large</h1></body></html>";

  uint64_t limit_at(size_t request) const;
  CaptureOptions options() const;
  // The bodies of `requests` that were answered 204, joined: what the server stored.
  std::string stored(const std::vector<CapturedRequest>& requests) const;
};

struct TlsContext;

class CaptureServer {
 public:
  static std::expected<std::unique_ptr<CaptureServer>, std::string> start(
      CaptureOptions options = {});
  ~CaptureServer();
  CaptureServer(const CaptureServer&) = delete;
  CaptureServer& operator=(const CaptureServer&) = delete;

  int port() const { return m_port; }
  std::string url() const;  // "http://127.0.0.1:<port>" ("https://" with TLS)
  std::string hostport() const { return "127.0.0.1:" + std::to_string(m_port); }

  // The requests completely received so far, in order of arrival (empty when count_only).
  std::vector<CapturedRequest> requests() const;
  size_t request_count() const { return m_request_count.load(); }
  uint64_t body_bytes() const { return m_body_bytes.load(); }
  // Line feeds in all bodies so far (gzip bodies unpacked): the points of line protocol bodies.
  uint64_t body_lines() const { return m_body_lines.load(); }
  // Connections accepted so far: shows whether a client reused its connection.
  size_t connection_count() const { return m_connection_count.load(); }

 private:
  CaptureServer(int listen_fd, int port, CaptureOptions options);
  void accept_loop();
  void serve(int fd);
  Answer next_answer(size_t index, const CapturedRequest& request) const;

  int m_listen_fd;
  int m_port;
  CaptureOptions m_options;
  std::atomic<bool> m_stopping{false};
  std::atomic<size_t> m_request_count{0};
  std::atomic<size_t> m_connection_count{0};
  std::atomic<uint64_t> m_body_bytes{0};
  std::atomic<uint64_t> m_body_lines{0};
  mutable std::mutex m_mutex;  // guards the members below
  std::vector<CapturedRequest> m_requests;
  std::vector<int> m_open_fds;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
  std::shared_ptr<TlsContext> m_tls;
};

}  // namespace testsupport
