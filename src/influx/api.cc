#include "influx/api.h"

#include "util/text.h"

namespace influx {

std::expected<Api, std::string> parse_api(std::string_view text) {
  if (text.empty() || text == "v1") return Api::kV1;
  if (text == "v2") return Api::kV2;
  if (text == "v3") return Api::kV3;
  return std::unexpected("the InfluxDB API " + util::quote(text) +
                         " is none of \"v1\", \"v2\" and \"v3\"");
}

uint64_t default_max_body_size(Api api) { return api == Api::kV3 ? 10'000'000 : 25'000'000; }

}  // namespace influx
