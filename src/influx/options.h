#pragma once

#include <cstdint>
#include <string>

#include "http/client.h"
#include "influx/api.h"

namespace influx {

// InfluxDB 1.x refuses a write body of more bytes unless its max-body-size says otherwise.
constexpr uint64_t kDefaultMaxBodySize = 25'000'000;

// Where a writer writes and how: everything its requests need.
struct WriterOptions {
  std::string address{};  // the server's base URL, scheme http or https
  Api api = Api::kV1;
  std::string database{};  // v1's and v3's "db"
  std::string org{};       // v2's "org" and "bucket"
  std::string bucket{};
  std::string username{};  // v1: Basic authentication when not empty and no token is given
  std::string password{};
  // v1: "Authorization: Token <token>" instead of any Basic authentication; v2: always
  // "Token <token>"; v3: "Bearer <token>" when given.
  std::string token{};
  // A batch whose body is larger is written in several requests, cut at line ends.
  uint64_t max_body_size = kDefaultMaxBodySize;
  // Bodies sent with "Content-Encoding: gzip"; their limit still counts the lines' bytes, and
  // the writer's batches hold their lines packed.
  bool compress = false;
  // InfluxDB is reached without a proxy, whatever these say.
  http::Settings settings{};
};

}  // namespace influx
