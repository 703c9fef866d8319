#include "vapi/json_answer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

namespace vapi {
namespace {

// No answer nests deeper than a few levels; a deep one would only cost memory.
constexpr size_t kMaxDepth = 32;

class Events : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit Events(JsonReader& reader) : m_reader(reader) {}

  bool null() override { return true; }
  bool boolean(bool b) override { return leaf(b ? "true" : "false"); }
  bool number_integer(number_integer_t n) override { return leaf(std::to_string(n)); }
  bool number_unsigned(number_unsigned_t n) override { return leaf(std::to_string(n)); }
  bool number_float(number_float_t, const string_t& text) override { return leaf(text); }
  bool string(string_t& text) override { return leaf(text); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Kind::object); }
  bool key(string_t& key) override {
    m_path.back() = key;
    return true;
  }
  bool end_object() override {
    m_path.pop_back();
    m_kinds.pop_back();
    m_reader.object_end(m_path);
    return true;
  }
  bool start_array(std::size_t) override { return open(Kind::array); }
  bool end_array() override {
    m_path.pop_back();
    m_kinds.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    m_error = "the answer is not JSON at byte " + std::to_string(position) + ": " + e.what();
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  enum class Kind { object, array };

  bool leaf(std::string_view text) {
    m_reader.value(m_path, text);
    return true;
  }
  bool open(Kind kind) {
    if (m_kinds.size() >= kMaxDepth) {
      m_error = "the answer nests deeper than " + std::to_string(kMaxDepth) + " levels";
      return false;
    }
    m_kinds.push_back(kind);
    m_path.emplace_back(kind == Kind::array ? "[]" : "");
    return true;
  }

  JsonReader& m_reader;
  std::vector<std::string> m_path;
  std::vector<Kind> m_kinds;
  std::string m_error;
};

}  // namespace

bool path_is(JsonPath path, std::initializer_list<std::string_view> expected) {
  return std::ranges::equal(path, expected,
                            [](const std::string& a, std::string_view b) { return a == b; });
}

std::expected<void, std::string> read_json(std::string_view body, JsonReader& reader) {
  Events events(reader);
  bool read = false;
  try {
    read = nlohmann::json::sax_parse(body.begin(), body.end(), &events);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("the answer could not be read: ") + e.what());
  }
  if (!read) {
    if (events.error().empty()) return std::unexpected(std::string("the answer is not JSON"));
    return std::unexpected(events.error());
  }
  return {};
}

}  // namespace vapi
