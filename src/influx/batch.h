#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "influx/point.h"

namespace influx {

// The points of one write, already encoded as line protocol with their times in whole seconds.
// Where they go is the writer's business.
class Batch {
 public:
  void add(const Point& point);
  // The same from views: tags sorted by key and fields by name, each key once, as a Point
  // holds them; the point has passed refusal().
  void add(std::string_view measurement, std::span<const TagView> tags,
           std::span<const FieldView> fields, int64_t time_ns);
  // Room for `bytes` of body ahead of time. Only a hint: when memory is short the body grows as
  // points are added.
  void reserve(size_t bytes);
  const std::string& body() const { return m_body; }
  size_t size() const { return m_points; }

 private:
  std::string m_body;
  size_t m_points = 0;
};

}  // namespace influx
