#include "util/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "support/string_output.h"

namespace util {
namespace {

using testsupport::StringOutput;

// Keeps every write apart, to see that a line is never split.
class WriteRecorder : public Output {
 public:
  void write(std::string_view text) override { writes.emplace_back(text); }
  std::vector<std::string> writes;
};

const std::regex kPrefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

TEST(Logger, OneWritePerLineWithPrefixAndJoinedOperands) {
  struct Case {
    std::vector<std::string_view> operands;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"Querying vcenter"}, "Querying vcenter\n"},
      {{"Starting :", "vc2influx"}, "Starting : vc2influx\n"},
      // A text ending in a blank shows two blanks before the next operand.
      {{"Error: ", "boom"}, "Error:  boom\n"},
      {{"a", "", "b"}, "a  b\n"},
      // A message already ending in a line break gets a second one: an empty line follows.
      {{"Successfully connected to Influx\n"}, "Successfully connected to Influx\n\n"},
      // A line break inside the message continues it indented by two more blanks.
      {{"x\n", "y"}, "x\n   y\n"},
      {{""}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    WriteRecorder out;
    Logger log(out);
    // initializer_list is the logger's interface, so spell the calls out by arity.
    if (c.operands.size() == 1) log.log({c.operands[0]});
    if (c.operands.size() == 2) log.log({c.operands[0], c.operands[1]});
    if (c.operands.size() == 3) log.log({c.operands[0], c.operands[1], c.operands[2]});
    ASSERT_EQ(out.writes.size(), 1u);
    std::smatch prefix;
    ASSERT_TRUE(std::regex_search(out.writes[0], prefix, kPrefix)) << out.writes[0];
    EXPECT_EQ(prefix.suffix().str(), c.message);
  }
}

TEST(Logger, PrefixIsLocalTime) {
  // A zone far from UTC, written as a POSIX rule so that no zone database is needed.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "XYZ-13", 1);
  tzset();
  StringOutput out;
  Logger(out).log({"x"});
  std::time_t now = std::time(nullptr);
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // UTC+13, formatted by hand from UTC so that the check does not share the logger's code.
  std::vector<std::string> accepted;
  for (std::time_t t : {now - 1, now}) {
    std::time_t shifted = t + std::time_t{13} * 3600;
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S x\n", &tm);
    accepted.emplace_back(text);
  }
  EXPECT_TRUE(out.text() == accepted[0] || out.text() == accepted[1]) << out.text();
}

}  // namespace
}  // namespace util
