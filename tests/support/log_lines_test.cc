// Tests compare log output through these helpers, so a time prefix of the wrong shape must stay
// visible instead of being masked away.
#include "support/log_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace testsupport {
namespace {

using ::testing::ElementsAre;

TEST(LogLines, MasksOnlyAWholeTimePrefix) {
  struct Case {
    const char* line;
    const char* masked;
  };
  const Case cases[] = {
      {"2026/12/20 20:47:21 sent", "@ sent"},
      {"2026/12/20 20:47:21 ", "@ "},
      {"2026-12-20 20:47:21 sent", "2026-12-20 20:47:21 sent"},
      {"2026/12/20 20:47:21sent", "2026/12/20 20:47:21sent"},
      {"2026/12/20 2O:47:21 sent", "2026/12/20 2O:47:21 sent"},
      {"2026/12/20 20:47:2", "2026/12/20 20:47:2"},
      {"sent 2026/12/20 20:47:21 ", "sent 2026/12/20 20:47:21 "},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(mask_time(c.line), c.masked);
  }
}

TEST(LogLines, SplitsAtLineBreaksKeepingEmptyLines) {
  EXPECT_THAT(lines_of(""), ElementsAre());
  EXPECT_THAT(lines_of("a\n\nb"), ElementsAre("a", "", "b"));
  EXPECT_THAT(lines_of("a\n\n"), ElementsAre("a", ""));
  EXPECT_THAT(masked_lines("2026/12/20 20:47:21 a\nb\n", ""), ElementsAre("a", "b"));
}

}  // namespace
}  // namespace testsupport
