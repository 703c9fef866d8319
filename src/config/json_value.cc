#include "config/json_value.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace config {
namespace {

// Collects the parser's events into flat nodes; containers still open are kept on a stack so
// their `end` can be set when they close.
class NodeCollector : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return add(JsonKind::Null); }
  bool boolean(bool value) override {
    add(JsonKind::Boolean);
    m_nodes.back().integer = value ? 1 : 0;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    add(JsonKind::Integer);
    m_nodes.back().integer = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    // The parser reports every non-negative integer as unsigned; only those beyond the signed
    // range need to stay apart.
    if (value <= static_cast<uint64_t>(INT64_MAX)) {
      add(JsonKind::Integer);
      m_nodes.back().integer = static_cast<int64_t>(value);
    } else {
      add(JsonKind::Unsigned);
      m_nodes.back().unsigned_int = value;
    }
    return true;
  }
  bool number_float(number_float_t, const string_t& literal) override {
    add(JsonKind::Float);
    m_nodes.back().text = literal;
    return true;
  }
  bool string(string_t& value) override {
    add(JsonKind::String);
    m_nodes.back().text = std::move(value);
    return true;
  }
  bool binary(binary_t&) override { return add(JsonKind::Null); }  // never produced for JSON
  bool key(string_t& value) override {
    add(JsonKind::Key);
    m_nodes.back().text = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override { return open(JsonKind::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonKind::Array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    m_error = "syntax error at byte " + std::to_string(position) + ": " + describe(error.what());
    return false;
  }

  JsonNodes take_nodes() { return std::move(m_nodes); }
  const std::string& error() const { return m_error; }

 private:
  bool add(JsonKind kind) {
    JsonNode node;
    node.kind = kind;
    node.end = m_nodes.size() + 1;
    m_nodes.push_back(std::move(node));
    return true;
  }
  bool open(JsonKind kind) {
    m_open.push_back(m_nodes.size());
    return add(kind);
  }
  bool close() {
    m_nodes[m_open.back()].end = m_nodes.size();
    m_open.pop_back();
    return true;
  }

  // The library's message without its exception tag, its position (given as a byte instead)
  // and its echo of the bytes read, which shows more than the faulty token.
  static std::string describe(std::string_view what) {
    if (size_t dash = what.find(" - "); dash != std::string_view::npos) {
      what.remove_prefix(dash + 3);
    } else if (size_t tag = what.find("] "); tag != std::string_view::npos) {
      what.remove_prefix(tag + 2);
    }
    if (size_t echo = what.find("; last read: "); echo != std::string_view::npos) {
      what = what.substr(0, echo);
    }
    return std::string(what);
  }

  JsonNodes m_nodes;
  std::vector<size_t> m_open;
  std::string m_error;
};

}  // namespace

std::expected<JsonNodes, std::string> parse_json_value(std::istream& in) {
  NodeCollector collector;
  // Not strict: the parser stops at the end of the first value instead of demanding the end
  // of the input.
  if (!nlohmann::json::sax_parse(in, &collector, nlohmann::json::input_format_t::json, false)) {
    return std::unexpected(collector.error());
  }
  return collector.take_nodes();
}

const char* json_type_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Boolean:
      return "a boolean";
    case JsonKind::Integer:
    case JsonKind::Unsigned:
    case JsonKind::Float:
      return "a number";
    case JsonKind::String:
    case JsonKind::Key:
      return "a string";
    case JsonKind::Object:
      return "an object";
    case JsonKind::Array:
      return "an array";
  }
  return "a value";
}

}  // namespace config
