#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config {

// Why a configured name cannot be the key of a tag the points carry, in the text the reading of
// the file reports ("\"host\" is a built-in tag"); nothing when it can. Refused are the tags the
// collector gives points itself and the keys InfluxDB refuses or keeps for its own columns
// (which would cost every point that carries them). Compared exactly: "Host" and "Time" are
// other keys. Every list of configured tag names goes through it.
std::optional<std::string> tag_key_refusal(std::string_view name);

}  // namespace config
