#include "support/capture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "support/gzip.h"
#include "support/raw_http.h"
#include "util/text.h"

namespace testsupport {

struct TlsContext {
  SSL_CTX* context = nullptr;
  ~TlsContext() { SSL_CTX_free(context); }
};

namespace {

// One accepted connection, plain or TLS.
class Connection {
 public:
  Connection(int fd, SSL* tls) : m_fd(fd), m_tls(tls) {}
  ~Connection() { SSL_free(m_tls); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Bytes received, 0 once the connection has ended.
  size_t receive(char* buffer, size_t size) {
    if (m_tls != nullptr) {
      int got = SSL_read(m_tls, buffer, static_cast<int>(size));
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
    for (;;) {
      ssize_t got = recv(m_fd, buffer, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got > 0 ? static_cast<size_t>(got) : 0;
    }
  }

  // False once the peer is gone.
  bool send(std::string_view data) {
    if (m_tls == nullptr) return send_all(m_fd, data);
    while (!data.empty()) {
      int sent = SSL_write(m_tls, data.data(), static_cast<int>(data.size()));
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // Reads and drops everything until the peer (or the server's end) closes the connection.
  void wait_for_close() {
    char buffer[4096];
    while (receive(buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int m_fd;
  SSL* m_tls;
};

bool contains_word(std::string_view text, std::string_view word) {
  return util::ascii_lowercase(text).find(word) != std::string::npos;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Reads one connection's bytes; what it consumes goes to the request being captured.
class Reader {
 public:
  explicit Reader(Connection& connection) : m_connection(connection) {}

  void capture_into(std::string* raw) { m_raw = raw; }

  // One line without its CRLF, or nothing when the connection ends first.
  std::optional<std::string> line() {
    for (;;) {
      size_t end = m_in.find("\r\n", m_pos);
      if (end != std::string::npos) {
        std::string text = m_in.substr(m_pos, end - m_pos);
        consume(end + 2 - m_pos, nullptr);
        return text;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // Consumes `count` body bytes, appending them to `out` when given and counting their line
  // feeds. Returns how many were consumed.
  uint64_t bytes(uint64_t count, std::string* out) {
    uint64_t done = 0;
    while (done < count) {
      if (m_pos == m_in.size() && !fill()) break;
      size_t take = static_cast<size_t>(std::min<uint64_t>(count - done, m_in.size() - m_pos));
      m_line_feeds += static_cast<uint64_t>(
          std::count(m_in.begin() + static_cast<std::ptrdiff_t>(m_pos),
                     m_in.begin() + static_cast<std::ptrdiff_t>(m_pos + take), '\n'));
      consume(take, out);
      done += take;
    }
    return done;
  }

  // The line feeds of the body bytes consumed since the last call.
  uint64_t take_line_feeds() { return std::exchange(m_line_feeds, 0); }

 private:
  bool fill() {
    if (m_pos > 0) {
      m_in.erase(0, m_pos);
      m_pos = 0;
    }
    char buffer[65536];
    size_t got = m_connection.receive(buffer, sizeof buffer);
    if (got == 0) return false;
    m_in.append(buffer, got);
    return true;
  }

  void consume(size_t count, std::string* out) {
    if (m_raw != nullptr) m_raw->append(m_in, m_pos, count);
    if (out != nullptr) out->append(m_in, m_pos, count);
    m_pos += count;
  }

  Connection& m_connection;
  std::string m_in;
  size_t m_pos = 0;
  std::string* m_raw = nullptr;
  uint64_t m_line_feeds = 0;
};

// Reads a body in chunked transfer coding. Returns the decoded size, or nothing on bad framing.
std::optional<uint64_t> read_chunked(Reader& reader, std::string* body) {
  uint64_t total = 0;
  for (;;) {
    auto size_line = reader.line();
    if (!size_line) return std::nullopt;
    char* end = nullptr;
    unsigned long long size = std::strtoull(size_line->c_str(), &end, 16);
    if (end == size_line->c_str()) return std::nullopt;
    if (size == 0) break;
    if (reader.bytes(size, body) != size) return std::nullopt;
    total += size;
    if (!reader.line()) return std::nullopt;  // the CRLF after the data
  }
  for (;;) {  // trailers up to the blank line
    auto trailer = reader.line();
    if (!trailer) return std::nullopt;
    if (trailer->empty()) return total;
  }
}

// The whole answer as it goes over the wire.
std::string answer_text(const Answer& answer) {
  std::string text =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
  if (answer.status == 204) return text + "\r\n";
  if (answer.chunk_size == 0) {
    uint64_t promised = answer.body.size() + answer.missing_bytes;
    text += "Content-Length: " + std::to_string(promised) + "\r\n\r\n";
    return text + answer.body;
  }
  text += "Transfer-Encoding: chunked\r\n\r\n";
  char size[32];
  for (size_t at = 0; at < answer.body.size(); at += answer.chunk_size) {
    std::string_view piece = std::string_view(answer.body).substr(at, answer.chunk_size);
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    text.append(size).append(piece).append("\r\n");
  }
  return text + "0\r\n\r\n";
}

// Sends the answer in its pieces; false once the connection is gone or the server stops.
bool send_answer(Connection& connection, const Answer& answer, const std::atomic<bool>& stopping) {
  std::string text = answer_text(answer);
  size_t pieces = std::max<size_t>(answer.pieces, 1);
  size_t piece_size = (text.size() + pieces - 1) / pieces;
  for (size_t at = 0; at < text.size(); at += piece_size) {
    if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.piece_gap_ms));
    if (stopping || !connection.send(std::string_view(text).substr(at, piece_size))) return false;
  }
  return true;
}

}  // namespace

std::string CapturedRequest::method() const {
  return request_line.substr(0, request_line.find(' '));
}

std::string CapturedRequest::target() const {
  size_t start = request_line.find(' ');
  if (start == std::string::npos) return {};
  size_t end = request_line.find(' ', start + 1);
  return request_line.substr(start + 1, end == std::string::npos ? end : end - start - 1);
}

std::optional<std::string> CapturedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (util::equal_ignoring_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::expected<std::unique_ptr<CaptureServer>, std::string> CaptureServer::start(
    CaptureOptions options) {
  if (options.answers.empty()) options.answers.push_back(Answer{});
  std::shared_ptr<TlsContext> tls;
  if (!options.tls_certificate.empty()) {
    // OpenSSL writes with plain send(): a client gone in the middle of an answer must fail
    // that write, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    tls = std::make_shared<TlsContext>();
    tls->context = SSL_CTX_new(TLS_server_method());
    if (tls->context == nullptr ||
        SSL_CTX_use_certificate_chain_file(tls->context, options.tls_certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls->context, options.tls_key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return std::unexpected("cannot load " + options.tls_certificate + " and " + options.tls_key);
    }
  }
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string error = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    close(fd);
    return std::unexpected(error);
  }
  std::unique_ptr<CaptureServer> server(
      new CaptureServer(fd, ntohs(address.sin_port), std::move(options)));
  server->m_tls = std::move(tls);
  server->m_acceptor = std::thread([raw = server.get()] { raw->accept_loop(); });
  return server;
}

CaptureServer::CaptureServer(int listen_fd, int port, CaptureOptions options)
    : m_listen_fd(listen_fd), m_port(port), m_options(std::move(options)) {}

CaptureServer::~CaptureServer() {
  m_stopping = true;
  shutdown(m_listen_fd, SHUT_RDWR);  // wakes the blocked accept()
  if (m_acceptor.joinable()) m_acceptor.join();
  close(m_listen_fd);
  {
    std::lock_guard lock(m_mutex);
    for (int fd : m_open_fds) shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : m_threads) thread.join();
}

std::string CaptureServer::url() const {
  return (m_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
}

std::vector<CapturedRequest> CaptureServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

Answer CaptureServer::next_answer(size_t index, const CapturedRequest& request) const {
  if (m_options.answer_for) return m_options.answer_for(request);
  return m_options.answers[std::min(index, m_options.answers.size() - 1)];
}

void CaptureServer::accept_loop() {
  for (;;) {
    int fd = accept(m_listen_fd, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR && !m_stopping) continue;
      return;
    }
    if (m_stopping) {
      close(fd);
      return;
    }
    ++m_connection_count;
    std::lock_guard lock(m_mutex);
    m_open_fds.push_back(fd);
    m_threads.emplace_back([this, fd] { serve(fd); });
  }
}

void CaptureServer::serve(int fd) {
  SSL* tls = nullptr;
  if (m_tls && !m_options.silent) {
    tls = SSL_new(m_tls->context);
    if (tls != nullptr) SSL_set_fd(tls, fd);
  }
  Connection connection(fd, tls);
  Reader reader(connection);
  bool ready = !m_options.silent && (!m_tls || (tls != nullptr && SSL_accept(tls) == 1));
  if (m_options.silent) connection.wait_for_close();
  while (ready) {
    CapturedRequest request;
    reader.capture_into(m_options.count_only ? nullptr : &request.raw);
    auto request_line = reader.line();
    if (!request_line || request_line->empty()) break;
    request.request_line = *request_line;
    bool head_complete = false;
    while (auto line = reader.line()) {
      if (line->empty()) {
        head_complete = true;
        break;
      }
      size_t colon = line->find(':');
      std::string name = line->substr(0, colon);
      std::string value = colon == std::string::npos ? "" : line->substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    if (!head_complete) break;

    if (auto expect = request.header("Expect"); expect && contains_word(*expect, "100-continue")) {
      if (!connection.send("HTTP/1.1 100 Continue\r\n\r\n")) break;
    }
    // A gzip body is kept even when only counting: its points are the lines it unpacks to.
    const bool gzip = request.header("Content-Encoding") == "gzip";
    std::string* body = m_options.count_only && !gzip ? nullptr : &request.body;
    auto coding = request.header("Transfer-Encoding");
    if (coding && contains_word(*coding, "chunked")) {
      auto size = read_chunked(reader, body);
      if (!size) break;
      m_body_bytes += *size;
    } else if (auto length = request.header("Content-Length")) {
      uint64_t expected = std::strtoull(length->c_str(), nullptr, 10);
      uint64_t got = reader.bytes(expected, body);
      m_body_bytes += got;
      if (got != expected) break;
    }

    const uint64_t wire_lines = reader.take_line_feeds();
    if (gzip) {
      const std::optional<std::string> lines = gunzip(request.body);
      m_body_lines += lines ? static_cast<uint64_t>(std::ranges::count(*lines, '\n')) : 0;
      if (m_options.count_only) request.body.clear();
    } else {
      m_body_lines += wire_lines;
    }
    bool close_after = request.request_line.ends_with("HTTP/1.0");
    if (auto wanted = request.header("Connection")) {
      close_after =
          contains_word(*wanted, "close") || (close_after && !contains_word(*wanted, "keep-alive"));
    }
    size_t index = m_request_count++;
    const Answer answer = next_answer(index, request);
    if (!m_options.count_only) {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(std::move(request));
    }
    if (answer.close_without_answer) break;
    if (answer.never_answer) {
      connection.wait_for_close();
      break;
    }
    if (!answer.raw.empty()) {
      connection.send(answer.raw);
      break;
    }
    if (!send_answer(connection, answer, m_stopping)) break;
    if (answer.missing_bytes > 0) {
      connection.wait_for_close();
      break;
    }
    if (close_after) break;
  }
  std::lock_guard lock(m_mutex);
  std::erase(m_open_fds, fd);
  close(fd);
}

uint64_t BodyLimitServer::limit_at(size_t request) const {
  uint64_t limit = 0;
  for (const auto& [from, value] : limits) {
    if (request >= from) limit = value;
  }
  return limit;
}

CaptureOptions BodyLimitServer::options() const {
  auto seen = std::make_shared<std::atomic<size_t>>(0);
  return {.answer_for = [server = *this, seen](const CapturedRequest& request) {
    if (request.body.size() <= server.limit_at((*seen)++)) return Answer{};
    return Answer{.status = 413, .body = server.refusal_body};
  }};
}

std::string BodyLimitServer::stored(const std::vector<CapturedRequest>& requests) const {
  std::string joined;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].body.size() <= limit_at(i)) joined += requests[i].body;
  }
  return joined;
}

}  // namespace testsupport
