#include "influx/point.h"

namespace influx {

std::optional<std::string> refusal(std::string_view measurement,
                                   std::span<const FieldView> fields) {
  if (fields.empty()) return "point without fields is unsupported";
  // Sorted, so an empty name can only be the first.
  if (fields.front().key.empty()) return "all fields must have non-empty names";
  if (measurement.empty()) return "point without a measurement is unsupported";
  return std::nullopt;
}

}  // namespace influx
