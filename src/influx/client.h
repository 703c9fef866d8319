#pragma once

#include <expected>
#include <memory>
#include <string>

#include "http/client.h"
#include "influx/point.h"
#include "influx/writer.h"

// The InfluxDB 1.x HTTP write API.
namespace influx {

// Checks the address (scheme http or https) and sends nothing. With a `token` (InfluxDB 2 and
// 3) every request carries "Authorization: Token <token>" and no Basic authentication; a token
// holding a control character is refused, since it would break the request's header. InfluxDB
// is reached without a proxy, whatever `settings` say.
std::expected<std::unique_ptr<Writer>, Error> make_client(const std::string& address,
                                                          const std::string& username,
                                                          const std::string& password,
                                                          const std::string& token = {},
                                                          http::Settings settings = {});

}  // namespace influx
