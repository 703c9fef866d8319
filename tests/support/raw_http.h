#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A minimal blocking HTTP/1.0 client for test fixtures, kept apart from the code under test.
namespace testsupport {

struct RawAnswer {
  int status = 0;
  std::string head;  // status line and header lines
  std::string body;
};

// Sends one request to 127.0.0.1:`port` and reads the answer until the server closes.
std::expected<RawAnswer, std::string> raw_request(
    int port, std::string_view method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers = {},
    std::string_view body = {});

// The same over the Unix socket at `path`, for a server whose TCP port speaks TLS.
std::expected<RawAnswer, std::string> raw_request_unix(
    const std::string& path, std::string_view method, std::string_view target,
    const std::vector<std::pair<std::string, std::string>>& headers = {},
    std::string_view body = {});

// Writes all of `data` to the socket `fd` without raising SIGPIPE; false once the peer is gone.
bool send_all(int fd, std::string_view data);

// "user:password" in Base64, for an Authorization header.
std::string base64(std::string_view text);

// Percent-encodes everything but letters, digits and -_.~ (for query parameters).
std::string url_encode(std::string_view text);

}  // namespace testsupport
