#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// The JSON answers of the REST (vAPI) endpoint, read as events: no document tree is built, each
// reader keeps only what it takes from its answer.
namespace vapi {

// The most bytes of one answer the client holds. The largest answer, the objects of all listed
// tags, takes some 45 bytes per attached object: this is over a million attachments.
inline constexpr size_t kMaxAnswerBytes = 64 * 1024 * 1024;

// Where a value stands: the keys from the top, "[]" for an element of an array.
using JsonPath = std::span<const std::string>;

bool path_is(JsonPath path, std::initializer_list<std::string_view> expected);

class JsonReader {
 public:
  virtual ~JsonReader() = default;
  // A string, number or boolean at `path`, as its text (a number as written, booleans as true
  // and false). Null is no value at all.
  virtual void value(JsonPath path, std::string_view text) = 0;
  // An object at `path` ends.
  virtual void object_end(JsonPath /*path*/) {}
};

// Hands the values of `body` to `reader`. The error says where the text stops being JSON, or
// that it is nested deeper than any answer is.
std::expected<void, std::string> read_json(std::string_view body, JsonReader& reader);

}  // namespace vapi
