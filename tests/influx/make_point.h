#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "influx/point.h"

// A whole point from its parts, shared by the encoder test and the server test: refused, with
// the encoder's own text, where influx::refusal refuses its parts.
namespace influx_test {

inline std::expected<influx::Point, std::string> make_point(std::string measurement,
                                                            influx::Tags tags,
                                                            influx::Fields fields,
                                                            int64_t time_ns) {
  std::vector<influx::FieldView> views;
  for (const auto& [key, value] : fields) views.push_back({key, value});
  if (auto refused = influx::refusal(measurement, views)) return std::unexpected(*refused);
  return influx::Point{std::move(measurement), std::move(tags), std::move(fields), time_ns};
}

}  // namespace influx_test
