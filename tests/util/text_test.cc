#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {
namespace {

TEST(Text, AsciiCaseLeavesOtherBytes) {
  EXPECT_EQ(ascii_lowercase("VirtualMachine ÄÖ 42 Z@["), "virtualmachine ÄÖ 42 z@[");
  EXPECT_TRUE(equal_ignoring_ascii_case("InfluxDB", "influxdb"));
  EXPECT_FALSE(equal_ignoring_ascii_case("Ä", "ä"));
  EXPECT_FALSE(equal_ignoring_ascii_case("host", "hosts"));
}

TEST(Text, Quote) {
  EXPECT_EQ(quote(""), "\"\"");
  EXPECT_EQ(quote("a \"b\" \\ c"), R"("a \"b\" \\ c")");
  EXPECT_EQ(quote("\a\b\f\n\r\t\v"), R"("\a\b\f\n\r\t\v")");
  EXPECT_EQ(quote(std::string("\x00\x1f\x7f", 3)), R"("\x00\x1f\x7f")");
  EXPECT_EQ(quote("ü"), "\"ü\"");
  // What ends a line in a viewer beyond the controls: NEL, LS, PS, and a lone 0x85 byte; the
  // characters whose encoding holds such a byte stay (U+00C5, U+2005, U+2027).
  EXPECT_EQ(quote("a\xC2\x85"
                  "b\xE2\x80\xA8"
                  "c\xE2\x80\xA9"
                  "d\x85"
                  "e"),
            R"("a\u0085b\u2028c\u2029d\x85e")");
  EXPECT_EQ(quote("\xC3\x85\xE2\x80\x85\xE2\x80\xA7"), "\"\xC3\x85\xE2\x80\x85\xE2\x80\xA7\"");
}

TEST(Text, Utf8) {
  std::string out;
  for (char32_t c : {U'a', U'\u00e4', U'\u20ac', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST(Text, Utf8Decoding) {
  struct Case {
    std::string_view bytes;
    char32_t code_point;
    size_t length;  // 0: not valid UTF-8
  } cases[] = {
      {.bytes = "a!", .code_point = U'a', .length = 1},
      {.bytes = "\xc3\xa4x", .code_point = U'\u00e4', .length = 2},
      {.bytes = "\xef\xbf\xbf", .code_point = 0xFFFF, .length = 3},
      {.bytes = "\xf4\x8f\xbf\xbf", .code_point = 0x10FFFF, .length = 4},
      {.bytes = "", .code_point = 0, .length = 0},
      {.bytes = "\xa4", .code_point = 0, .length = 0},              // continuation byte
      {.bytes = "\xe2\x82", .code_point = 0, .length = 0},          // cut short
      {.bytes = "\xc1\xbf", .code_point = 0, .length = 0},          // overlong
      {.bytes = "\xe0\x9f\xbf", .code_point = 0, .length = 0},      // overlong
      {.bytes = "\xed\xa0\x80", .code_point = 0, .length = 0},      // surrogate
      {.bytes = "\xf4\x90\x80\x80", .code_point = 0, .length = 0},  // past U+10FFFF
      {.bytes = "\xf8\x80\x80\x80", .code_point = 0, .length = 0},  // no such lead
      {.bytes = "\xc3"
                "a",
       .code_point = 0,
       .length = 0},  // no continuation
  };
  for (const Case& c : cases) {
    Utf8Char got = decode_utf8(c.bytes);
    EXPECT_EQ(got.length, c.length) << quote(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(got.code_point, c.code_point) << quote(c.bytes);
      EXPECT_EQ(utf8_sequence_length(static_cast<unsigned char>(c.bytes[0])), c.length);
    }
  }
  EXPECT_EQ(utf8_sequence_length(0xa4), 0u);
  EXPECT_EQ(utf8_sequence_length(0xff), 4u);
}

TEST(Text, PercentDecode) {
  const struct {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"plain+text", "plain+text"}, {"p%40ss%2Fw%3a", "p@ss/w:"}, {"%", std::nullopt},
      {"%4", std::nullopt},         {"%4g", std::nullopt},        {"a%", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.text), c.decoded) << c.text;
}

// As XSD reads an integer: white space around it collapsed, an optional sign, digits.
TEST(Text, Integers) {
  struct Case {
    const char* text;
    int64_t value;
  } good[] = {
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {" 42", 42},
      {"42 ", 42},
      {"\t\r\n 42\n", 42},
      {" +0 ", 0},
      {"-0", 0},
      {"007", 7},
      {"000000000000000000000000000042", 42},
      {"-9223372036854775808", INT64_MIN},
      {"+9223372036854775807", INT64_MAX},
  };
  for (const Case& c : good) EXPECT_EQ(parse_integer<int64_t>(c.text), c.value) << c.text;
  EXPECT_EQ(parse_integer<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_integer<int32_t>(" 2147483647\n"), INT32_MAX);
  EXPECT_EQ(parse_integer<int16_t>("32767"), 32767);
  EXPECT_EQ(parse_integer<int16_t>("-32768"), -32768);
  for (const char* bad : {"", " ", "+", "-", "4x", "0x10", "1e3", "--1", "+-1", "-+1", "+ 4", "4 4",
                          "4.0", "\v4", "4\f",
                          "\xc2\xa0"
                          "4",
                          "٤", "12345678901234567890x"}) {
    EXPECT_EQ(parse_integer<int32_t>(bad), std::unexpected(IntegerError::not_a_number)) << bad;
    EXPECT_EQ(parse_integer<int64_t>(bad), std::unexpected(IntegerError::not_a_number)) << bad;
  }
  EXPECT_EQ(parse_integer<int16_t>("32768"), std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int16_t>("-32769"), std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int32_t>("-2147483649"), std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int32_t>(" +2147483648 "), std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int64_t>("99999999999999999999"),
            std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int64_t>("-9223372036854775809"),
            std::unexpected(IntegerError::out_of_range));
}

}  // namespace
}  // namespace util
