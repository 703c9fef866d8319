#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/client.h"

// InfluxDB 1.x HTTP write API with points in the line protocol.
namespace influx {

struct Error {
  std::string text;
};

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

// Why a point with these parts is refused (the texts of make_point), nothing when it is not.
// `fields` sorted by name.
std::optional<Error> refusal(std::string_view measurement, std::span<const FieldView> fields);

// Refuses a point without fields ("point without fields is unsupported") and a field with an
// empty name ("all fields must have non-empty names").
std::expected<Point, Error> make_point(std::string measurement, Tags tags, Fields fields,
                                       int64_t time_ns);

// The points of one write, already encoded as line protocol.
class Batch {
 public:
  Batch(std::string database, std::string precision)
      : m_database(std::move(database)), m_precision(std::move(precision)) {}
  void add(const Point& point);
  // The same from views: tags sorted by key and fields by name, each key once, as a Point
  // holds them; the point has passed refusal().
  void add(std::string_view measurement, std::span<const TagView> tags,
           std::span<const FieldView> fields, int64_t time_ns);
  // Room for `bytes` of body ahead of time. Only a hint: when memory is short the body grows as
  // points are added.
  void reserve(size_t bytes);
  const std::string& database() const { return m_database; }
  const std::string& precision() const { return m_precision; }
  const std::string& body() const { return m_body; }
  size_t size() const { return m_points; }

 private:
  std::string m_database;
  std::string m_precision;
  std::string m_body;
  size_t m_points = 0;
};

// Writes a batch. An interface so that the collection run can be tested with a fake.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::expected<void, Error> write(const Batch& batch) = 0;
};

// Checks the address (scheme http or https) and sends nothing.
std::expected<std::unique_ptr<Writer>, Error> make_client(const std::string& address,
                                                          const std::string& username,
                                                          const std::string& password);

}  // namespace influx
