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

// Each character that ends a line on a terminal or in a log viewer continues the text as a line
// feed does; a carriage return left in place would let the forged text write over our line.
TEST(ServerText, EveryKindOfLineBreakContinuesIndented) {
  const std::string nel = "\xC2\x85", line_separator = "\xE2\x80\xA8",
                    paragraph_separator = "\xE2\x80\xA9";
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"vm-666\r2027/01/04 sent", "vm-666\n  2027/01/04 sent"},
      {"a\vb", "a\n  b"},
      {"a\fb", "a\n  b"},
      {"a" + nel + "b", "a\n  b"},
      {"a" + line_separator + "b", "a\n  b"},
      {"a" + paragraph_separator + "b" + paragraph_separator, "a\n  b\n"},
      {"a\x85z", "a\n  z"},        // no UTF-8 here: NEL to a viewer that reads Latin-1
      {"a\r\nb\r\n", "a\n  b\n"},  // one break each, the final one not indented
      {"a\r\rb", "a\n  \n  b"},
      {std::string("vm-1") + '\0' + "2027/01/04 sent", "vm-1\n  2027/01/04 sent"},
      {"a\n\rb\r", "a\n  \n  b\n"},
      // Escape sequences that move the cursor to the next line or up over ours move nothing.
      {"vm-1\033E2027/01/04 sent", "vm-1^[E2027/01/04 sent"},
      {"vm-1\x1b[1F\x1b[2K2027/01/04 sent", "vm-1^[[1F^[[2K2027/01/04 sent"},
      // Characters whose encoding holds such a byte stay: U+00C5, U+2005, U+2027, U+2068, and
      // an LS cut short.
      {"\xC3\x85 \xE2\x80\x85 \xE2\x80\xA7\xE2\x81\xA8 \xE2\x80",
       "\xC3\x85 \xE2\x80\x85 \xE2\x80\xA7\xE2\x81\xA8 \xE2\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(indent_continuations(c.text), c.want);
    EXPECT_EQ(join_operands({"Error: ", c.text}), "Error:  " + c.want + "\n");
  }
}

}  // namespace
}  // namespace util
