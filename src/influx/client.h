#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "http/client.h"
#include "influx/writer.h"

// The InfluxDB HTTP write API.
namespace influx {

// InfluxDB 1.x refuses a write body of more bytes unless its max-body-size says otherwise.
constexpr uint64_t kDefaultMaxBodySize = 25'000'000;

// Where a writer writes and how: everything its requests need.
struct WriterOptions {
  std::string address{};   // the server's base URL, scheme http or https
  std::string database{};  // the "db" of every write
  std::string username{};  // Basic authentication when not empty and no token is given
  std::string password{};
  // InfluxDB 2 and 3: "Authorization: Token <token>" instead of any Basic authentication.
  std::string token{};
  // A batch whose body is larger is written in several requests, cut at line ends.
  uint64_t max_body_size = kDefaultMaxBodySize;
  // InfluxDB is reached without a proxy, whatever these say.
  http::Settings settings{};
};

// Checks the options and sends nothing: the address must have the scheme http or https; a
// token holding a control character is refused, since it would break the request's header.
std::expected<std::unique_ptr<Writer>, std::string> make_client(WriterOptions options);

}  // namespace influx
