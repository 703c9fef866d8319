#include "http/retry_after.h"

#include <curl/curl.h>

#include <string>

#include "util/text.h"

namespace http {

std::optional<std::chrono::seconds> retry_after(std::string_view value,
                                                std::chrono::system_clock::time_point now) {
  if (value.empty()) return std::nullopt;
  if (util::all_ascii_digits(value)) {
    // Past a day it is no wait anyone means to make; the caller's bound refuses it either way.
    if (value.size() > 6) return std::chrono::seconds(1'000'000);
    return std::chrono::seconds(std::stol(std::string(value)));
  }
  // libcurl reads the dates of cookies and HTTP headers in all their old forms.
  const time_t at = curl_getdate(std::string(value).c_str(), nullptr);
  if (at == -1) return std::nullopt;
  // In whole seconds: a date centuries away overflows the clock's nanoseconds.
  const time_t from = std::chrono::system_clock::to_time_t(now);
  if (at <= from) return std::chrono::seconds(0);
  return std::chrono::seconds(at - from);
}

}  // namespace http
