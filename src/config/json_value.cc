#include "config/json_value.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "util/text.h"

namespace config {
namespace {

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
  size_t at = 0;
  auto digits = [&] {
    size_t start = at;
    while (at < token.size() && util::is_ascii_digit(token[at])) ++at;
    return at > start;
  };
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (!digits()) {
    return false;
  }
  if (at < token.size() && token[at] == '.') {
    ++at;
    if (!digits()) return false;
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (!digits()) return false;
  }
  return at == token.size();
}

// What the parser is given for a number token: the token itself, or for a valid number beyond
// the range of a double a stand-in of the same kind (fraction, exponent, plain integer), padded
// with blanks to the same length.
std::string number_for_parser(const std::string& token) {
  if (!is_json_number(token) || !std::isinf(std::strtod(token.c_str(), nullptr))) return token;
  bool negative = token.front() == '-';
  std::string stand_in = token.find('.') != std::string::npos             ? "0.0"
                         : token.find_first_of("eE") != std::string::npos ? "0e0"
                         : negative                                       ? "9223372036854775809"
                                                                          : "18446744073709551616";
  if (negative) stand_in.insert(0, "-");
  stand_in.resize(token.size(), ' ');
  return stand_in;
}

// A place in the file: its line and its column in characters, both from 1.
struct Place {
  size_t line = 1;
  size_t column = 1;
};

// nlohmann-json ends the whole parse at a number beyond the range of a double (1e400), though it
// is valid JSON, and would drop a file for a number under a key nobody reads. This filter hands
// the parser a stand-in instead, which a field then refuses as it refuses any number of that
// kind; byte positions in later errors still count the file's bytes. It takes from the source
// only what the parser asks for, so that whatever follows the value stays unread. It also
// counts lines and columns, so that an error can name its place.
class NumberStandIns : public std::streambuf {
 public:
  explicit NumberStandIns(std::streambuf* source) : m_source(source) {}

  // The place of the byte `position` (from 1; one past the last byte read: the end of the
  // input). The parser is behind the bytes handed out only by a number's stand-in or by the
  // one byte it looks ahead, both on the current line, or by the line break it failed on.
  Place place(size_t position) const {
    size_t behind = m_handed + 1 > position ? m_handed + 1 - position : 0;
    if (behind == 1 && m_last_was_newline) return m_newline_place;
    Place at = m_next;
    at.column = at.column > behind ? at.column - behind : 1;
    return at;
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    int_type next = m_source == nullptr ? traits_type::eof() : m_source->sbumpc();
    if (traits_type::eq_int_type(next, traits_type::eof())) return next;
    char c = traits_type::to_char_type(next);
    m_pending.assign(1, c);
    if (m_in_string) {
      m_in_string = m_escaped || c != '"';
      m_escaped = !m_escaped && c == '\\';
    } else if (c == '"') {
      m_in_string = true;
    } else if (c == '-' || util::is_ascii_digit(c)) {
      read_number();
    }
    count(m_pending);
    setg(m_pending.data(), m_pending.data(), m_pending.data() + m_pending.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  // The rest of a number token: every byte a number can hold, the first other one left unread.
  void read_number() {
    for (;;) {
      int_type next = m_source->sgetc();
      if (traits_type::eq_int_type(next, traits_type::eof())) break;
      char c = traits_type::to_char_type(next);
      if (!util::is_ascii_digit(c) && c != '.' && c != 'e' && c != 'E' && c != '+' && c != '-')
        break;
      m_pending.push_back(c);
      m_source->sbumpc();
    }
    m_pending = number_for_parser(m_pending);
  }

  // The place after `bytes`, which are handed out now; a UTF-8 sequence is one column.
  void count(std::string_view bytes) {
    m_handed += bytes.size();
    for (char c : bytes) {
      m_last_was_newline = c == '\n';
      if (c == '\n') {
        m_newline_place = m_next;
        m_next = Place{m_next.line + 1, 1};
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++m_next.column;
      }
    }
  }

  std::streambuf* m_source;
  size_t m_handed = 0;    // bytes handed to the parser
  Place m_next;           // of the byte after them
  Place m_newline_place;  // of the last line break
  bool m_last_was_newline = false;
  std::string m_pending;
  bool m_in_string = false;
  bool m_escaped = false;
};

// Passes the parser's events on; a number is told apart as the configuration needs it.
class EventAdapter : public nlohmann::json_sax<nlohmann::json> {
 public:
  EventAdapter(JsonEvents& events, const NumberStandIns& source)
      : m_events(events), m_source(source) {}

  bool null() override { return scalar({JsonKind::Null}); }
  bool boolean(bool value) override { return scalar({JsonKind::Boolean, value ? 1 : 0}); }
  bool number_integer(number_integer_t value) override {
    return scalar({JsonKind::Integer, value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    // The parser reports every non-negative integer as unsigned; only those beyond the signed
    // range need to stay apart.
    if (value <= static_cast<uint64_t>(INT64_MAX)) {
      return scalar({JsonKind::Integer, static_cast<int64_t>(value)});
    }
    return scalar({JsonKind::Unsigned});
  }
  bool number_float(number_float_t, const string_t& literal) override {
    std::string text = literal;
    return scalar({JsonKind::Float, 0, &text});
  }
  bool string(string_t& value) override { return scalar({JsonKind::String, 0, &value}); }
  bool binary(binary_t&) override { return scalar({JsonKind::Null}); }  // never in JSON
  bool key(string_t& value) override {
    m_events.key(value);
    return true;
  }
  bool start_object(std::size_t) override { return open(JsonKind::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonKind::Array); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    Place at = m_source.place(position);
    m_error = "syntax error at line " + std::to_string(at.line) + ", column " +
              std::to_string(at.column) + ": " + describe(error.what());
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  bool scalar(const JsonScalar& value) {
    m_events.scalar(value);
    return true;
  }
  bool open(JsonKind kind) {
    m_events.open(kind);
    return true;
  }
  bool close() {
    m_events.close();
    return true;
  }

  // The library's message without its exception tag, its position (given as ours instead)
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

  JsonEvents& m_events;
  const NumberStandIns& m_source;
  std::string m_error;
};

}  // namespace

std::expected<void, std::string> parse_json_value(std::istream& in, JsonEvents& events) {
  NumberStandIns stand_ins(in.rdbuf());
  std::istream filtered(&stand_ins);
  EventAdapter adapter(events, stand_ins);
  // Not strict: the parser stops at the end of the first value instead of demanding the end
  // of the input.
  if (!nlohmann::json::sax_parse(filtered, &adapter, nlohmann::json::input_format_t::json, false)) {
    return std::unexpected(adapter.error());
  }
  return {};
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
      return "a string";
    case JsonKind::Object:
      return "an object";
    case JsonKind::Array:
      return "an array";
  }
  return "a value";
}

}  // namespace config
