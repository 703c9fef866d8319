#include "app/writer_options.h"

#include <cstdint>

#include "influx/api.h"

namespace app {

std::expected<influx::WriterOptions, std::string> writer_options(const config::InfluxDB& db,
                                                                 std::string password,
                                                                 http::Settings transfers) {
  auto api = influx::parse_api(db.API);
  if (!api) return std::unexpected(api.error());
  influx::WriterOptions options{.address = db.Hostname,
                                .api = *api,
                                .database = db.Database,
                                .org = db.Org,
                                .bucket = db.Bucket.empty() ? db.Database : db.Bucket,
                                .username = db.Username,
                                .password = std::move(password),
                                .token = db.Token,
                                .max_body_size = influx::default_max_body_size(*api),
                                .compress = db.Compress,
                                .settings = std::move(transfers)};
  // 2 and 3 know no password: there the PasswordFile holds the token, out of the configuration.
  if (*api != influx::Api::kV1 && options.token.empty() && !db.PasswordFile.empty()) {
    options.token = std::move(options.password);
  }
  if (db.MaxBodySize) options.max_body_size = static_cast<uint64_t>(*db.MaxBodySize);
  return options;
}

}  // namespace app
