#pragma once

#include <expected>
#include <memory>
#include <string>

#include "influx/point.h"
#include "influx/writer.h"

// The InfluxDB 1.x HTTP write API.
namespace influx {

// Checks the address (scheme http or https) and sends nothing.
std::expected<std::unique_ptr<Writer>, Error> make_client(const std::string& address,
                                                          const std::string& username,
                                                          const std::string& password);

}  // namespace influx
