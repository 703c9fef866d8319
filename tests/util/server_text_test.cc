#include "util/server_text.h"

#include <gtest/gtest.h>

#include "util/logger.h"

namespace util {
namespace {

TEST(CappedText, KeepsUpToItsLimitAtACharacterBoundaryAndMarksTheCut) {
  struct Case {
    std::vector<std::string> pieces;
    std::string want;
  };
  const Case cases[] = {
      {{"abc", "def"}, "abcdef"},
      {{"abcd", "ef"}, "abcdef"},
      {{"abcd", "efg", "hij"}, "abcdef [cut at 6 bytes]"},
      {{"abcd\xc3\xa4", "x"}, "abcd\xc3\xa4 [cut at 6 bytes]"},
      {{"abcde\xc3\xa4"}, "abcde [cut at 6 bytes]"},
      {{"abc\xe2\x82\xac", "x"}, "abc\xe2\x82\xac [cut at 6 bytes]"},
      {{"abcd\xe2\x82\xac"}, "abcd [cut at 6 bytes]"},
  };
  for (const Case& c : cases) {
    CappedText text(6);
    for (const std::string& piece : c.pieces) text.append(piece);
    EXPECT_EQ(text.text(), c.want);
  }
}

TEST(ServerText, ALineBreakInsideATextCannotStartALineOfOurs) {
  const std::string forged = "bad\n2026/12/21 00:00:00 sent data to Influxdb";
  EXPECT_EQ(indent_continuations(forged), "bad\n  2026/12/21 00:00:00 sent data to Influxdb");
  EXPECT_EQ(indent_continuations("a\n\nb\n"), "a\n  \n  b\n");
  // The logger: a text that ends in a line break still gives the empty line after it.
  EXPECT_EQ(join_operands({"Error: ", forged + "\n"}),
            "Error:  bad\n  2026/12/21 00:00:00 sent data to Influxdb\n\n");
  EXPECT_EQ(join_operands({"{\"error\":\"x\"}\n"}), "{\"error\":\"x\"}\n\n");
}

}  // namespace
}  // namespace util
