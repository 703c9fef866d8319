#include "config/config.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "config/json_value.h"
#include "util/text.h"

namespace config {
namespace {

// Where a value sits in the file, for error texts: "VCenters[1].MetricGroups[0].Metrics[2].Key".
// Built on the stack as reading descends and turned into text only when an error is reported.
struct Path {
  const Path* parent = nullptr;  // nullptr: a key of the top-level object
  std::string_view field;        // empty: a list element
  size_t index = 0;
};

std::string to_string(const Path& path) {
  std::string text = path.parent != nullptr ? to_string(*path.parent) : std::string();
  if (path.field.empty()) return text + "[" + std::to_string(path.index) + "]";
  return text.empty() ? std::string(path.field) : text + "." + std::string(path.field);
}

struct Field {
  std::string_view name;
  std::function<void(size_t node, const Path& path)> read;
};

// Fills records from the flattened document. Every read first resets its target, so a key
// given twice leaves what its last occurrence says, and a value that cannot be taken leaves the
// target empty. Errors do not stop reading; the first one is kept.
class Reader {
 public:
  explicit Reader(const JsonNodes& nodes) : m_nodes(nodes) {}

  const std::string& error() const { return m_error; }

  void read_top(Configuration& out) {
    read_members(
        0, nullptr,
        {
            {"VCenters", [&](size_t n, const Path& p) { read(n, out.VCenters, p); }},
            {"Metrics", [&](size_t n, const Path& p) { read(n, out.Metrics, p); }},
            {"Interval", [&](size_t n, const Path& p) { read(n, out.Interval, p); }},
            {"ProgressTimeout", [&](size_t n, const Path& p) { read(n, out.ProgressTimeout, p); }},
            {"Domain", [&](size_t n, const Path& p) { read(n, out.Domain, p); }},
            {"InfluxDB", [&](size_t n, const Path& p) { read(n, out.InfluxDB, p); }},
            {"SelfMetrics", [&](size_t n, const Path& p) { read(n, out.SelfMetrics, p); }},
        });
  }

 private:
  void read(size_t node, VCenter& out, const Path& path) {
    out = {};
    if (!expect(node, JsonKind::Object, "an object", path)) return;
    read_members(
        node, &path,
        {
            {"Hostname", [&](size_t n, const Path& p) { read(n, out.Hostname, p); }},
            {"Username", [&](size_t n, const Path& p) { read(n, out.Username, p); }},
            {"Password", [&](size_t n, const Path& p) { read(n, out.Password, p); }},
            {"PasswordFile", [&](size_t n, const Path& p) { read(n, out.PasswordFile, p); }},
            {"MetricGroups", [&](size_t n, const Path& p) { read(n, out.MetricGroups, p); }},
        });
  }

  void read(size_t node, InfluxDB& out, const Path& path) {
    out = {};
    if (!expect(node, JsonKind::Object, "an object", path)) return;
    read_members(
        node, &path,
        {
            {"Hostname", [&](size_t n, const Path& p) { read(n, out.Hostname, p); }},
            {"Username", [&](size_t n, const Path& p) { read(n, out.Username, p); }},
            {"Password", [&](size_t n, const Path& p) { read(n, out.Password, p); }},
            {"PasswordFile", [&](size_t n, const Path& p) { read(n, out.PasswordFile, p); }},
            {"Token", [&](size_t n, const Path& p) { read(n, out.Token, p); }},
            {"Database", [&](size_t n, const Path& p) { read(n, out.Database, p); }},
        });
  }

  void read(size_t node, Metric& out, const Path& path) {
    out = {};
    if (!expect(node, JsonKind::Object, "an object", path)) return;
    read_members(node, &path,
                 {
                     {"ObjectType", [&](size_t n, const Path& p) { read(n, out.ObjectType, p); }},
                     {"Definition", [&](size_t n, const Path& p) { read(n, out.Definition, p); }},
                 });
  }

  void read(size_t node, MetricDef& out, const Path& path) {
    out = {};
    if (!expect(node, JsonKind::Object, "an object", path)) return;
    read_members(node, &path,
                 {
                     {"Metric", [&](size_t n, const Path& p) { read(n, out.Metric, p); }},
                     {"Instances", [&](size_t n, const Path& p) { read(n, out.Instances, p); }},
                     {"Key", [&](size_t n, const Path& p) { read(n, out.Key, p); }},
                 });
  }

  void read(size_t node, MetricGroup& out, const Path& path) {
    out = {};
    if (!expect(node, JsonKind::Object, "an object", path)) return;
    read_members(node, &path,
                 {
                     {"ObjectType", [&](size_t n, const Path& p) { read(n, out.ObjectType, p); }},
                     {"Metrics", [&](size_t n, const Path& p) { read(n, out.Metrics, p); }},
                     {"Mor", [&](size_t n, const Path& p) { read(n, out.Mor, p); }},
                 });
  }

  void read(size_t node, Mor& out, const Path& path) {
    out = {};
    if (!expect(node, JsonKind::Object, "an object", path)) return;
    read_members(node, &path,
                 {
                     {"Type", [&](size_t n, const Path& p) { read(n, out.Type, p); }},
                     {"Value", [&](size_t n, const Path& p) { read(n, out.Value, p); }},
                 });
  }

  void read(size_t node, std::string& out, const Path& path) {
    out.clear();
    if (expect(node, JsonKind::String, "a string", path)) out = m_nodes[node].text;
  }

  void read(size_t node, bool& out, const Path& path) {
    out = expect(node, JsonKind::Boolean, "a boolean", path) && m_nodes[node].integer != 0;
  }

  void read(size_t node, int64_t& out, const Path& path) {
    out = read_integer<int64_t>(node, path);
  }
  void read(size_t node, int32_t& out, const Path& path) {
    out = read_integer<int32_t>(node, path);
  }

  // A null element of a list of records is dropped: every later step needs a whole record. A
  // null text element stays as an empty text, like any other text field given null.
  template <typename T>
  void read(size_t node, std::vector<T>& out, const Path& path) {
    out.clear();
    if (!expect(node, JsonKind::Array, "an array", path)) return;
    size_t index = 0;
    for (size_t n = node + 1; n < m_nodes[node].end; n = m_nodes[n].end, ++index) {
      if (!std::is_same_v<T, std::string> && m_nodes[n].kind == JsonKind::Null) continue;
      T element{};
      read(n, element, Path{&path, {}, index});
      out.push_back(std::move(element));
    }
  }

  // Only numbers written as integers count: 6e1 and 60.0 are refused although their values are
  // whole. The parser hands over integers beyond 64 bits as floats, with their literal text.
  template <typename Int>
  Int read_integer(size_t node, const Path& path) {
    const JsonNode& value = m_nodes[node];
    switch (value.kind) {
      case JsonKind::Null:
        return 0;
      case JsonKind::Integer:
        if (value.integer < std::numeric_limits<Int>::min() ||
            value.integer > std::numeric_limits<Int>::max()) {
          fail(path, "integer out of range");
          return 0;
        }
        return static_cast<Int>(value.integer);
      case JsonKind::Unsigned:
        fail(path, "integer out of range");
        return 0;
      case JsonKind::Float:
        if (value.text.find('.') != std::string::npos) {
          fail(path, "expected an integer, got a number with a fraction");
        } else if (value.text.find_first_of("eE") != std::string::npos) {
          fail(path, "expected an integer, got a number with an exponent");
        } else {
          fail(path, "integer out of range");
        }
        return 0;
      default:
        fail(path, std::string("expected an integer, got ") + json_type_name(value.kind));
        return 0;
    }
  }

  // False for null (no error: the target stays empty) and for a value of another type.
  bool expect(size_t node, JsonKind kind, const char* expected, const Path& path) {
    JsonKind actual = m_nodes[node].kind;
    if (actual == kind) return true;
    if (actual != JsonKind::Null) {
      fail(path, std::string("expected ") + expected + ", got " + json_type_name(actual));
    }
    return false;
  }

  // Hands each member of the object at `node` to its field, matched by name exactly or else
  // without regard to ASCII letter case; members that match no field are skipped.
  void read_members(size_t node, const Path* path, std::initializer_list<Field> fields) {
    for (size_t key = node + 1; key < m_nodes[node].end; key = m_nodes[key + 1].end) {
      const Field* field = find_field(fields, m_nodes[key].text);
      if (field != nullptr) field->read(key + 1, Path{path, field->name, 0});
    }
  }

  static const Field* find_field(std::initializer_list<Field> fields, std::string_view key) {
    for (const Field& field : fields) {
      if (field.name == key) return &field;
    }
    for (const Field& field : fields) {
      if (util::equal_ignoring_ascii_case(field.name, key)) return &field;
    }
    return nullptr;
  }

  void fail(const Path& path, std::string_view what) {
    if (m_error.empty()) m_error = to_string(path) + ": " + std::string(what);
  }

  const JsonNodes& m_nodes;
  std::string m_error;
};

}  // namespace

ReadResult read_configuration(std::istream& in) {
  std::expected<JsonNodes, std::string> nodes = parse_json_value(in);
  ReadResult result;
  if (!nodes) {
    result.error = nodes.error();
    return result;
  }
  JsonKind top = nodes->front().kind;
  if (top == JsonKind::Null) return result;
  if (top != JsonKind::Object) {
    result.error = std::string("top level: expected an object, got ") + json_type_name(top);
    return result;
  }
  Reader reader(*nodes);
  reader.read_top(result.config);
  result.error = reader.error();
  return result;
}

}  // namespace config
