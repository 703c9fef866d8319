#include "app/writer_options.h"

#include <cstdint>

namespace app {

influx::WriterOptions writer_options(const config::InfluxDB& db, std::string password,
                                     http::Settings transfers) {
  influx::WriterOptions options{.address = db.Hostname,
                                .database = db.Database,
                                .username = db.Username,
                                .password = std::move(password),
                                .token = db.Token,
                                .settings = std::move(transfers)};
  // A negative size was always taken as no bound.
  if (db.MaxBodySize) options.max_body_size = static_cast<uint64_t>(*db.MaxBodySize);
  return options;
}

}  // namespace app
