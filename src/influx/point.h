#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// InfluxDB points and the rules by which the server refuses one.
namespace influx {

using Tags = std::map<std::string, std::string>;
using Fields = std::map<std::string, int64_t>;

struct Point {
  std::string measurement;
  Tags tags;
  Fields fields;
  int64_t time_ns = 0;
};

// A point's parts as views, for callers that assemble many points from tables they keep.
struct TagView {
  std::string_view key;
  std::string_view value;
};
struct FieldView {
  std::string_view key;
  int64_t value = 0;
};

// Why a point with these parts is refused, nothing when it is not: without fields ("point
// without fields is unsupported"), with a field of an empty name ("all fields must have
// non-empty names"), without a measurement ("point without a measurement is unsupported").
// `fields` sorted by name.
std::optional<std::string> refusal(std::string_view measurement, std::span<const FieldView> fields);

}  // namespace influx
