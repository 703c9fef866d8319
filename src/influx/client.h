#pragma once

#include <expected>
#include <memory>
#include <string>

#include "influx/options.h"
#include "influx/writer.h"

// The InfluxDB HTTP write API.
namespace influx {

// Checks the options and sends nothing: the address must have the scheme http or https; a
// token holding a control character is refused, since it would break the request's header;
// v2 needs an organization, a bucket and a token, v3 a database.
std::expected<std::unique_ptr<Writer>, std::string> make_client(WriterOptions options);

}  // namespace influx
