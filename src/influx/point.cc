#include "influx/point.h"

#include <utility>

namespace influx {

std::optional<std::string> refusal(std::string_view measurement,
                                   std::span<const FieldView> fields) {
  if (fields.empty()) return "point without fields is unsupported";
  // Sorted, so an empty name can only be the first.
  if (fields.front().key.empty()) return "all fields must have non-empty names";
  if (measurement.empty()) return "point without a measurement is unsupported";
  return std::nullopt;
}

std::expected<Point, std::string> make_point(std::string measurement, Tags tags, Fields fields,
                                             int64_t time_ns) {
  if (fields.empty()) return std::unexpected(std::string("point without fields is unsupported"));
  // The map is sorted, so an empty name can only be the first.
  if (fields.begin()->first.empty()) {
    return std::unexpected(std::string("all fields must have non-empty names"));
  }
  if (measurement.empty()) {
    return std::unexpected(std::string("point without a measurement is unsupported"));
  }
  return Point{std::move(measurement), std::move(tags), std::move(fields), time_ns};
}

}  // namespace influx
