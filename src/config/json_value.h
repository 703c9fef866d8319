#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <istream>
#include <string>
#include <vector>

namespace config {

enum class JsonKind { Null, Boolean, Integer, Unsigned, Float, String, Key, Object, Array };

// One JSON value flattened in document order. A container is followed by its contents, and its
// `end` is the index just past them, so a value of no interest is skipped in one step. An
// object's contents alternate a Key node and the member's value. Keeping the nodes flat means
// no step recurses into nesting the file chose, however deep.
struct JsonNode {
  JsonKind kind = JsonKind::Null;
  std::string text;           // String and Key: the text; Float: the number as written
  int64_t integer = 0;        // Integer; Boolean as 0 or 1
  uint64_t unsigned_int = 0;  // Unsigned: an integer above the signed 64-bit range
  size_t end = 0;
};

using JsonNodes = std::vector<JsonNode>;

// Reads exactly one JSON value from `in` and checks all of its syntax. The stream is left just
// past the value (past one more byte after a bare number), whatever follows is not read. The
// error names the byte (counted from 1) where reading failed.
std::expected<JsonNodes, std::string> parse_json_value(std::istream& in);

// The printable name of a node's JSON type with its article: "a string", "an object", ...
const char* json_type_name(JsonKind kind);

}  // namespace config
