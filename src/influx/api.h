#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace influx {

// The write API a writer speaks: InfluxDB 1.x's /write, 2's /api/v2/write (which InfluxDB 3
// serves too), or 3's /api/v3/write_lp.
enum class Api { kV1, kV2, kV3 };

// "v1", "v2" or "v3"; an empty text is v1.
std::expected<Api, std::string> parse_api(std::string_view text);

// InfluxDB 3 takes at most "10mb" a body (older releases 10,485,760 bytes, so the lower one is
// safe for both); 1.x refuses more than 25,000,000 unless its max-body-size says otherwise,
// which is kept for 2 as well.
uint64_t default_max_body_size(Api api);

}  // namespace influx
