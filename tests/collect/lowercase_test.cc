#include "collect/lowercase.h"

#include <gtest/gtest.h>

namespace collect {
namespace {

TEST(Lowercase, SimpleMappingPerCharacter) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Web01-DB_X.Cpu", "web01-db_x.cpu"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"},                  // ΣΣ: no final-sigma rule
      {"\xC3\x9F", "\xC3\x9F"},                  // ß stays: the full mapping is not used
      {"\xE1\xBA\x9E", "\xC3\x9F"},              // ẞ -> ß, three bytes become two
      {"\xC4\xB0X", "ix"},                       // İ -> i, two bytes become one
      {"\xE2\x84\xAA", "k"},                     // Kelvin sign
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, four bytes
      {"\xE4\xB8\xAD", "\xE4\xB8\xAD"},          // no case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercase(c.in), c.out) << c.in;
  }
}

// Bytes that do not form a character are copied, and decoding resumes at the next byte.
TEST(Lowercase, InvalidBytesKept) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
      {"A\xC3", "a\xC3"},  // cut off at the end
      {"\xC3"
       "A",
       "\xC3"
       "a"},  // lead byte without continuation
      {"\xC0\xAF"
       "A",
       "\xC0\xAF"
       "a"},  // overlong
      {"\xED\xA0\x80"
       "A",
       "\xED\xA0\x80"
       "a"},                                     // surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // beyond U+10FFFF
      {"\x80\xC3\x84", "\x80\xC3\xA4"},          // stray continuation, then Ä
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercase(c.in), c.out);
  }
}

}  // namespace
}  // namespace collect
