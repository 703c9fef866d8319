#include "influx/refusal.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "util/server_text.h"
#include "util/text.h"

namespace influx {
namespace {

using nlohmann::json;

// A text member, or nothing.
std::optional<std::string> text_of(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The N of 2's "... dropped=N", the number of points a partial write lost.
std::optional<size_t> dropped_count(std::string_view message) {
  const size_t at = message.rfind("dropped=");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view digits = message.substr(at + 8);
  size_t end = 0;
  while (end < digits.size() && util::is_ascii_digit(digits[end])) ++end;
  if (end == 0 || end > 18) return std::nullopt;
  return std::stoull(std::string(digits.substr(0, end)));
}

// 3 lists at most this many refused lines; a full list may stand for more.
constexpr size_t kMostListed = 100;

std::string lost_points(std::optional<size_t> lost, bool at_least, size_t points) {
  if (!lost) return "some of " + std::to_string(points) + " points not written";
  // A server that counts more refused lines than the part had lost them all, no more.
  if (*lost >= points) {
    return std::to_string(points) + " of " + std::to_string(points) + " points not written";
  }
  return std::string(at_least ? "at least " : "") + std::to_string(*lost) + " of " +
         std::to_string(points) + " points not written";
}

// 3's refused lines: {"original_line", "line_number", "error_message"} each, in a list or
// alone. The first one's reason, with its line of the part.
std::string first_reason(const json& data) {
  const json& first = data.is_array() ? data.front() : data;
  if (!first.is_object()) return "";
  std::string reason = text_of(first, "error_message").value_or("");
  auto line = first.find("line_number");
  if (line != first.end() && line->is_number_unsigned()) {
    reason = "line " + std::to_string(line->get<uint64_t>()) + ": " + reason;
  }
  return reason;
}

std::string status_part(long status, const std::string& message) {
  std::string text = "status " + std::to_string(status);
  if (!message.empty()) text += ": " + util::capped_text(message);
  return text;
}

// 401, 403 and 404 of 2 and 3: what the user has to change.
std::optional<std::string> access_problem(const WriterOptions& target, long status,
                                          const std::string& message) {
  const std::string answer = " (InfluxDB answered " + status_part(status, message) + ")";
  const bool v2 = target.api == Api::kV2;
  const std::string where =
      v2 ? "bucket " + util::quote(target.bucket) + " of organization " + util::quote(target.org)
         : "database " + util::quote(target.database);
  switch (status) {
    case 401:
      return "InfluxDB did not accept the token" + answer +
             ": check Token, or the PasswordFile that holds it";
    case 403:
      return "the token may not write to " + where + answer +
             ": give it write permission there, or use another token";
    case 404:
      if (v2) {
        return "organization " + util::quote(target.org) + " or bucket " +
               util::quote(target.bucket) + " not found" + answer + ": check Org and Bucket";
      }
      return "database " + util::quote(target.database) +
             " or the path /api/v3/write_lp not found" + answer +
             ": check Database, and that the server is InfluxDB 3";
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string describe_refusal(const WriterOptions& target, long status, const util::CappedText& body,
                             size_t points) {
  if (target.api == Api::kV1 || body.cut()) {
    if (body.blank()) {
      // An empty error line would say nothing; name the status instead.
      return "InfluxDB answered status " + std::to_string(status) + " without a body";
    }
    if (target.api == Api::kV1) return body.text();
  }
  const std::string kept = body.text();
  const json answer = json::parse(kept, nullptr, false);
  std::string message;
  const json* data = nullptr;
  if (answer.is_object()) {
    // 2's message, else 3's error, else 2's code.
    message = text_of(answer, "message")
                  .or_else([&] { return text_of(answer, "error"); })
                  .or_else([&] { return text_of(answer, "code"); })
                  .value_or("");
    auto listed = answer.find("data");
    if (listed != answer.end() &&
        (listed->is_object() || (listed->is_array() && !listed->empty()))) {
      data = &*listed;
    }
  }
  // Not JSON, or JSON of another shape: the text as it came.
  if (message.empty()) message = std::string(util::trim(kept));
  if (status == 422 || (status == 400 && data != nullptr)) {
    std::optional<size_t> lost = dropped_count(message);
    bool at_least = false;
    std::string reason = message;
    if (data != nullptr) {
      lost = data->is_array() ? data->size() : 1;
      at_least = *lost >= kMostListed;
      if (std::string first = first_reason(*data); !first.empty()) reason += ": " + first;
    }
    return lost_points(lost, at_least, points) + " (InfluxDB answered " +
           status_part(status, reason) + ")";
  }
  if (auto problem = access_problem(target, status, message)) return *problem;
  if (message.empty()) {
    return "InfluxDB answered status " + std::to_string(status) + " without a body";
  }
  return "InfluxDB answered " + status_part(status, message);
}

}  // namespace influx
