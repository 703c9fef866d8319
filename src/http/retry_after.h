#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace http {

// The wait a Retry-After header asks for: a count of seconds, or an HTTP date (any of the
// three forms HTTP allows) less `now`, a date already past giving 0. Nothing when the value is
// neither.
std::optional<std::chrono::seconds> retry_after(std::string_view value,
                                                std::chrono::system_clock::time_point now);

}  // namespace http
