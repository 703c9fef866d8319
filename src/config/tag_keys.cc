#include "config/tag_keys.h"

#include <algorithm>
#include <array>

#include "util/text.h"

namespace config {
namespace {

// The collector's own tags, then InfluxDB's: "time" in every version ("invalid tag key"), and
// the columns InfluxDB 2 and 3 name with a leading "_".
constexpr std::array<std::string_view, 14> kRefusedTagKeys = {
    "host", "name",         "datastore", "cluster", "esx",    "instance", "moid",
    "time", "_measurement", "_field",    "_time",   "_start", "_stop",    "_value"};

}  // namespace

std::optional<std::string> tag_key_refusal(std::string_view name) {
  if (std::ranges::find(kRefusedTagKeys, name) == kRefusedTagKeys.end()) return std::nullopt;
  return util::quote(name) + " is a built-in tag";
}

}  // namespace config
