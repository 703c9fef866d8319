#pragma once

#include <charconv>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// Small text helpers that several layers share; each has its one home here.
namespace util {

// ASCII classes; every other byte, UTF-8 included, is none of them.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c);
// True for the empty text too.
bool all_ascii_digits(std::string_view text);

// XML's white space (space, tab, line breaks).
constexpr bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A character XML 1.0 allows: tab, line feed, carriage return, and from U+0020 on all but the
// surrogates, U+FFFE and U+FFFF.
constexpr bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) ||
         (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// `text` without the XML blanks at either end. Inline: it runs for every number read.
inline std::string_view trim(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && is_xml_space(*p)) ++p;
  while (end != p && is_xml_space(end[-1])) --end;
  return {p, static_cast<size_t>(end - p)};
}

// An xsd:boolean ("true", "false", "1", "0", blanks around it allowed); nothing for another text.
inline std::optional<bool> parse_boolean(std::string_view text) {
  text = trim(text);
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

// `text` with every occurrence of `what` taken out, left to right in one pass; an empty `what`
// takes out nothing.
std::string remove_all(std::string_view text, std::string_view what);

// ASCII letters only; every other byte, UTF-8 included, stays as it is.
char ascii_lower(char c);
std::string ascii_lowercase(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// `text` in double quotes for error texts: quotes and backslashes escaped, control characters
// written as \a \b \f \n \r \t \v or \xHH, other bytes kept.
std::string quote(std::string_view text);

// Appends the UTF-8 encoding of the code point `c` (below 0x110000).
void append_utf8(std::string& out, char32_t c);

// How long the UTF-8 sequence that begins with `lead` is, by its bit pattern alone: 1 for
// ASCII, 2 to 4 for a lead byte (4 also for 0xF8 and up, which begin no valid sequence), 0 for
// a continuation byte.
size_t utf8_sequence_length(unsigned char lead);

// The character of the UTF-8 sequence at the start of `text` and its length in bytes. The
// length is 0 when the bytes there are no valid UTF-8: none, a continuation byte, a sequence cut
// short, an overlong form, a surrogate or beyond U+10FFFF.
struct Utf8Char {
  char32_t code_point = 0;
  size_t length = 0;
};
Utf8Char decode_utf8(std::string_view text);

// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c);

// The first "%" of `text` that two hexadecimal digits do not follow, with what follows it (three
// characters at most), or nothing.
std::optional<std::string_view> bad_percent_escape(std::string_view text);

// Decodes every "%" followed by two hexadecimal digits; nothing when any other "%" stands in
// `text` (a bad_percent_escape). Nothing else is touched ("+" stays "+").
std::optional<std::string> percent_decode(std::string_view text);

// Why a text is not an integer of the wanted type.
enum class IntegerError { not_a_number, out_of_range };

// An integer of more digits than always fit its type: `digits` are checked to be digits.
template <class Int>
std::expected<Int, IntegerError> parse_long_integer(std::string_view digits, bool negative) {
  if (!all_ascii_digits(digits)) return std::unexpected(IntegerError::not_a_number);
  // from_chars takes a "-" but no "+": the sign's place serves for it.
  std::string_view number =
      negative ? std::string_view(digits.data() - 1, digits.size() + 1) : digits;
  Int value{};
  auto [stop, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) return std::unexpected(IntegerError::out_of_range);
  return value;
}

// An xsd:short, xsd:int or xsd:long as XSD reads one: XML white space around it, an optional
// "+" or "-", decimal digits, and nothing else. Always inlined: the QueryPerf scanner calls it
// for every sample, and the call costs as much as the digits.
template <class Int>
[[gnu::always_inline]] inline std::expected<Int, IntegerError> parse_integer(
    std::string_view text) {
  text = trim(text);
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = p != end && *p == '-';
  if (p != end && (negative || *p == '+')) ++p;
  if (p == end) return std::unexpected(IntegerError::not_a_number);
  std::string_view digits(p, static_cast<size_t>(end - p));
  // So many digits always fit: summed without overflow checks, as nearly every number is.
  if (digits.size() > static_cast<size_t>(std::numeric_limits<Int>::digits10)) {
    return parse_long_integer<Int>(digits, negative);
  }
  Int value = 0;
  for (char c : digits) {
    auto digit = static_cast<unsigned char>(c - '0');
    if (digit > 9) return std::unexpected(IntegerError::not_a_number);
    value = static_cast<Int>(value * 10 + digit);
  }
  return negative ? static_cast<Int>(-value) : value;
}

}  // namespace util
