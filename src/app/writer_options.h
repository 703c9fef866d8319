#pragma once

#include <expected>
#include <string>

#include "config/config.h"
#include "http/client.h"
#include "influx/client.h"

namespace app {

// The InfluxDB record of the configuration as the writer's options: `password` is the one
// configured or read from its PasswordFile, `transfers` the pass's transfer settings with the
// record's CA file. Fails for an unknown API.
std::expected<influx::WriterOptions, std::string> writer_options(const config::InfluxDB& db,
                                                                 std::string password,
                                                                 http::Settings transfers);

}  // namespace app
