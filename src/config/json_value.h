#pragma once

#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <string_view>

namespace config {

enum class JsonKind { Null, Boolean, Integer, Unsigned, Float, String, Object, Array };

// A value that is no container. `text` is the string's text, or a Float's number as written.
struct JsonScalar {
  JsonKind kind = JsonKind::Null;
  int64_t integer = 0;  // Integer; Boolean as 0 or 1
  std::string* text = nullptr;
};

// Receives the values of one JSON document in document order, as the parser meets them, so
// that nothing needs to be held that its receiver does not keep.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual void scalar(const JsonScalar& value) = 0;
  virtual void open(JsonKind container) = 0;
  virtual void key(std::string_view key) = 0;  // the next member's name
  virtual void close() = 0;
};

// Reads exactly one JSON value from `in` and hands it to `events`; all of its syntax is checked.
// The stream is left just past the value (past one more byte after a bare number), whatever
// follows is not read. The error names the line and column (counted from 1, a column in
// characters) where reading failed; the events seen before it are then to be dropped.
std::expected<void, std::string> parse_json_value(std::istream& in, JsonEvents& events);

// The printable name of a JSON type with its article: "a string", "an object", ...
const char* json_type_name(JsonKind kind);

}  // namespace config
