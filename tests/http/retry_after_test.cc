#include "http/retry_after.h"

#include <gtest/gtest.h>

namespace http {
namespace {

using std::chrono::seconds;

TEST(RetryAfter, ReadsSecondsAndTheThreeDateFormsAndNothingElse) {
  // 1994-11-06 08:49:37 UTC
  const auto now = std::chrono::system_clock::from_time_t(784111777);
  struct Case {
    const char* value;
    std::optional<seconds> wait;
  };
  const Case cases[] = {
      {"0", seconds(0)},
      {"120", seconds(120)},
      {"99999999999999999999", seconds(1'000'000)},  // no overflow, and far past any bound
      {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},   // IMF-fixdate
      {"Sunday, 06-Nov-94 08:50:07 GMT", seconds(30)},  // RFC 850
      {"Sun Nov  6 08:50:07 1994", seconds(30)},        // asctime
      {"Sun, 06 Nov 1994 08:00:00 GMT", seconds(0)},    // past
      {"Mon, 01 Jan 1600 00:00:00 GMT", seconds(0)},    // before 1970
      // Centuries ahead: a wait far past any bound, not an overflow to "now".
      {"Sun, 06 Nov 3000 08:49:37 GMT", seconds(32530409377 - 784111777)},
      {"Sun, 06 Nov 99999 08:49:37 GMT", seconds(3093523174177 - 784111777)},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retry_after(c.value, now), c.wait) << c.value;
  }
}

}  // namespace
}  // namespace http
