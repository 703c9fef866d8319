// A stand-in for InfluxDB that answers every request with 204 and counts what it received,
// keeping nothing, so that it stays small however many batches it takes.
//
//   bench_capture_influx DIR
//
// Listens on a free port of 127.0.0.1 and writes its base URL to DIR/ready. On SIGTERM or
// SIGINT it writes DIR/counts ("requests body_bytes points", points being the lines of all
// bodies) and exits. Connections are served one at a time, as the collector makes them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

volatile sig_atomic_t g_stop = 0;

struct Counts {
  uint64_t requests = 0;
  uint64_t body_bytes = 0;
  uint64_t points = 0;
};

// Reads one connection; body bytes are counted as they pass, never kept.
class Connection {
 public:
  explicit Connection(int fd) : m_fd(fd) {}

  // One line without its CRLF, or nothing when the peer is gone.
  std::optional<std::string> line() {
    for (;;) {
      size_t end = m_in.find("\r\n", m_pos);
      if (end != std::string::npos) {
        std::string text = m_in.substr(m_pos, end - m_pos);
        m_pos = end + 2;
        return text;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // Passes over `count` body bytes, counting them and their line feeds.
  bool skip(uint64_t count, Counts& counts) {
    while (count > 0) {
      if (m_pos == m_in.size() && !fill()) return false;
      size_t take = static_cast<size_t>(std::min<uint64_t>(count, m_in.size() - m_pos));
      std::string_view piece(m_in.data() + m_pos, take);
      counts.body_bytes += take;
      counts.points += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
      m_pos += take;
      count -= take;
    }
    return true;
  }

  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t sent = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

 private:
  bool fill() {
    if (m_pos > 0) {
      m_in.erase(0, m_pos);
      m_pos = 0;
    }
    char buffer[1 << 16];
    for (;;) {
      ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) {
        if (g_stop) return false;
        continue;
      }
      if (got <= 0) return false;
      m_in.append(buffer, static_cast<size_t>(got));
      return true;
    }
  }

  int m_fd;
  std::string m_in;
  size_t m_pos = 0;
};

bool starts_with_name(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

std::string_view header_value(std::string_view line) {
  line.remove_prefix(line.find(':') + 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// Serves requests on one connection until the peer closes it.
void serve(int fd, Counts& counts) {
  Connection c(fd);
  for (;;) {
    auto request_line = c.line();
    if (!request_line || request_line->empty()) return;
    uint64_t length = 0;
    bool chunked = false;
    for (;;) {
      auto header = c.line();
      if (!header) return;
      if (header->empty()) break;
      if (starts_with_name(*header, "content-length")) {
        length = std::strtoull(std::string(header_value(*header)).c_str(), nullptr, 10);
      } else if (starts_with_name(*header, "transfer-encoding")) {
        chunked = header_value(*header).find("chunked") != std::string_view::npos;
      }
    }
    if (chunked) {
      for (;;) {
        auto size_line = c.line();
        if (!size_line) return;
        uint64_t size = std::strtoull(size_line->c_str(), nullptr, 16);
        if (size == 0) break;
        if (!c.skip(size, counts) || !c.line()) return;
      }
      while (auto trailer = c.line()) {
        if (trailer->empty()) break;
      }
    } else if (!c.skip(length, counts)) {
      return;
    }
    ++counts.requests;
    if (!c.send("HTTP/1.1 204 No Content\r\n\r\n")) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_capture_influx DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct sigaction stop {};
  stop.sa_handler = [](int) { g_stop = 1; };
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "bench_capture_influx: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  {
    std::ofstream ready(dir + "/ready.tmp");
    ready << "http://127.0.0.1:" << ntohs(address.sin_port) << "\n";
  }
  std::rename((dir + "/ready.tmp").c_str(), (dir + "/ready").c_str());

  Counts counts;
  while (!g_stop) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 200) <= 0) continue;
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    serve(fd, counts);
    close(fd);
  }
  close(listener);
  std::ofstream out(dir + "/counts");
  out << counts.requests << " " << counts.body_bytes << " " << counts.points << "\n";
  return out ? 0 : 1;
}
