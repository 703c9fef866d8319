#include "util/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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
}

TEST(Text, Utf8) {
  std::string out;
  for (char32_t c : {U'a', U'\u00e4', U'\u20ac', U'\U0001F600'}) append_utf8(out, c);
  EXPECT_EQ(out, "a\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80");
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

TEST(Text, UrlWithoutUserInfo) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://vc/sdk", "https://vc/sdk"},
      {"https://u:p@ss@vc:443/sdk", "https://vc:443/sdk"},
      {"https://vc/sdk?x=a@b", "https://vc/sdk?x=a@b"},
      {"vc@host", "host"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_user_info(c.url), c.shown) << c.url;
}

TEST(Text, CredentialsMasked) {
  EXPECT_EQ(with_password_masked("http://u:p@ss@h:8086/x?a=b@c"), "http://u:xxxxx@h:8086/x?a=b@c");
  EXPECT_EQ(with_password_masked("http://u@h"), "http://u@h");
  EXPECT_EQ(with_password_masked("//u:p@h"), "//u:xxxxx@h");
  EXPECT_EQ(with_password_masked("h/x://u:p@h"), "h/x://u:p@h");
  EXPECT_EQ(with_user_info_masked("https://u:p/w@h/sdk"), "https://***@h/sdk");
  EXPECT_EQ(with_user_info_masked("https://h/sdk"), "https://h/sdk");
  EXPECT_EQ(with_user_info_masked("vc@h"), "***@h");
}

// Strict: what vCenter writes and nothing else.
TEST(Text, Integers) {
  EXPECT_EQ(parse_integer<int32_t>("42"), 42);
  EXPECT_EQ(parse_integer<int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_integer<int16_t>("32767"), 32767);
  EXPECT_EQ(parse_integer<int64_t>("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"", " 4", "4 ", "+4", "-", "4x", "0x10", "1e3", "--1", "\t4\n"}) {
    EXPECT_EQ(parse_integer<int32_t>(bad), std::unexpected(IntegerError::not_a_number)) << bad;
  }
  EXPECT_EQ(parse_integer<int16_t>("32768"), std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int32_t>("-2147483649"), std::unexpected(IntegerError::out_of_range));
  EXPECT_EQ(parse_integer<int64_t>("99999999999999999999"),
            std::unexpected(IntegerError::out_of_range));
}

}  // namespace
}  // namespace util
