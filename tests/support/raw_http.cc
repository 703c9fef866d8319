#include "support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

class Socket {
 public:
  explicit Socket(int fd) : m_fd(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (m_fd >= 0) close(m_fd);
  }
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

// Sends the request on the connected socket and reads the answer until the server closes.
std::expected<RawAnswer, std::string> exchange(
    const Socket& socket_fd, std::string_view host, std::string_view method,
    std::string_view target, const std::vector<std::pair<std::string, std::string>>& headers,
    std::string_view body) {
  std::string request;
  request.append(method).append(" ").append(target).append(" HTTP/1.0\r\n");
  request.append("Host: ").append(host).append("\r\n");
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request.append(body);
  if (!send_all(socket_fd.fd(), request)) return std::unexpected("send failed");

  std::string answer;
  char buffer[16384];
  for (;;) {
    ssize_t got = recv(socket_fd.fd(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(std::string("recv: ") + std::strerror(errno));
    if (got == 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos || answer.compare(0, 5, "HTTP/") != 0) {
    return std::unexpected("malformed answer: " + answer.substr(0, 200));
  }
  RawAnswer result;
  result.head = answer.substr(0, end);
  result.body = answer.substr(end + 4);
  size_t blank = result.head.find(' ');
  result.status = blank == std::string::npos ? 0 : std::atoi(result.head.c_str() + blank + 1);
  return result;
}

}  // namespace

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::expected<RawAnswer, std::string> raw_request(
    int port, std::string_view method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  Socket socket_fd(socket(AF_INET, SOCK_STREAM, 0));
  if (socket_fd.fd() < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(socket_fd.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  }
  return exchange(socket_fd, "127.0.0.1:" + std::to_string(port), method, target, headers, body);
}

std::expected<RawAnswer, std::string> raw_request_unix(
    const std::string& path, std::string_view method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body) {
  Socket socket_fd(socket(AF_UNIX, SOCK_STREAM, 0));
  if (socket_fd.fd() < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::unexpected("socket path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(socket_fd.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(std::string("connect: ") + std::strerror(errno));
  }
  return exchange(socket_fd, "localhost", method, target, headers, body);
}

std::string base64(std::string_view text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16 |
                 static_cast<unsigned char>(text[i + 1]) << 8 |
                 static_cast<unsigned char>(text[i + 2]);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += kDigits[n >> 6 & 63];
    out += kDigits[n & 63];
  }
  if (i < text.size()) {
    unsigned n = static_cast<unsigned char>(text[i]) << 16;
    if (i + 1 < text.size()) n |= static_cast<unsigned char>(text[i + 1]) << 8;
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < text.size() ? kDigits[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string url_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '_' || u == '.' || u == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

}  // namespace testsupport
