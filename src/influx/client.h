#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "http/client.h"
#include "influx/point.h"
#include "influx/writer.h"

// The InfluxDB 1.x HTTP write API.
namespace influx {

// InfluxDB 1.x refuses a write body of more bytes unless its max-body-size says otherwise.
constexpr uint64_t kDefaultMaxBodySize = 25'000'000;

// Checks the address (scheme http or https) and sends nothing. With a `token` (InfluxDB 2 and
// 3) every request carries "Authorization: Token <token>" and no Basic authentication; a token
// holding a control character is refused, since it would break the request's header. InfluxDB
// is reached without a proxy, whatever `settings` say. A batch whose body is larger than
// `max_body_size` is written in several requests, cut at line ends.
std::expected<std::unique_ptr<Writer>, std::string> make_client(
    const std::string& address, const std::string& username, const std::string& password,
    const std::string& token = {}, http::Settings settings = {},
    uint64_t max_body_size = kDefaultMaxBodySize);

}  // namespace influx
