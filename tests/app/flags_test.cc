#include "app/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

constexpr char kArgv0[] = "/opt/bin/vcx";
constexpr char kUsage[] =
    "Usage of /opt/bin/vcx:\n"
    "  -check\n"
    "    \tCheck the configuration file and exit, contacting nothing\n"
    "  -config string\n"
    "    \tConfig file to use. Default is /etc/vcx.json (default \"/etc/vcx.json\")\n"
    "  -debug\n"
    "    \tDebug mode\n"
    "  -test\n"
    "    \tMake one pass that writes nothing: its points go to standard output, the log to "
    "standard error\n";

struct Case {
  std::vector<std::string> args;  // after argv[0]
  std::string config;             // expected on success
  bool debug = false;
  std::string problem;  // expected first line of the error; "-" for help (usage alone)
};

TEST(ParseFlags, Table) {
  const std::string def = "/etc/vcx.json";
  const std::vector<Case> cases = {
      {{}, def, false, ""},
      {{"-config", "a.json"}, "a.json", false, ""},
      {{"-config=a.json"}, "a.json", false, ""},
      {{"--config=x"}, "x", false, ""},
      {{"--config", "x"}, "x", false, ""},
      {{"-config=a=b"}, "a=b", false, ""},
      {{"-config="}, "", false, ""},
      {{"-config", ""}, "", false, ""},
      // The next argument is the value even when it looks like an option.
      {{"-config", "-debug"}, "-debug", false, ""},
      {{"-debug"}, def, true, ""},
      {{"--debug"}, def, true, ""},
      // A separate word is not the value: it ends the options.
      {{"-debug", "false"}, def, true, ""},
      {{"-debug", "false", "-config", "a"}, def, true, ""},
      {{"-debug=false"}, def, false, ""},
      {{"-debug=1"}, def, true, ""},
      {{"-debug=t"}, def, true, ""},
      {{"-debug=T"}, def, true, ""},
      {{"-debug=TRUE"}, def, true, ""},
      {{"-debug=True"}, def, true, ""},
      {{"-debug=0"}, def, false, ""},
      {{"-debug=F"}, def, false, ""},
      {{"-debug=FALSE"}, def, false, ""},
      {{"-debug=False"}, def, false, ""},
      {{"-debug=false", "-debug"}, def, true, ""},
      {{"-config", "a", "-config", "b"}, "b", false, ""},
      {{"-config", "a", "rest", "-debug"}, "a", false, ""},
      {{"rest", "-x"}, def, false, ""},
      {{"-", "-debug"}, def, false, ""},
      {{"--", "-debug"}, def, false, ""},
      {{"-debug", "--", "-x"}, def, true, ""},
      {{"-config"}, "", false, "flag needs an argument: -config"},
      {{"--config"}, "", false, "flag needs an argument: -config"},
      {{"-x"}, "", false, "flag provided but not defined: -x"},
      {{"--x=1"}, "", false, "flag provided but not defined: -x"},
      {{"-Debug"}, "", false, "flag provided but not defined: -Debug"},
      {{"-debug", "-x"}, "", false, "flag provided but not defined: -x"},
      {{"-debug=x"}, "", false, "invalid boolean value \"x\" for -debug: parse error"},
      {{"-debug=yes"}, "", false, "invalid boolean value \"yes\" for -debug: parse error"},
      {{"-debug=tRUE"}, "", false, "invalid boolean value \"tRUE\" for -debug: parse error"},
      {{"-debug="}, "", false, "invalid boolean value \"\" for -debug: parse error"},
      // Quotes and control bytes are escaped in the echo.
      {{"-debug=a\"\n\x01"},
       "",
       false,
       "invalid boolean value \"a\\\"\\n\\x01\" for -debug: parse error"},
      {{"---debug"}, "", false, "bad flag syntax: ---debug"},
      {{"-=x"}, "", false, "bad flag syntax: -=x"},
      {{"-h"}, "", false, "-"},
      {{"-help"}, "", false, "-"},
      {{"--help"}, "", false, "-"},
      {{"-debug", "-h", "-x"}, "", false, "-"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kArgv0};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);

    auto flags = parse_flags(argv);
    if (c.problem.empty()) {
      ASSERT_TRUE(flags.has_value()) << flags.error();
      EXPECT_EQ(flags->config, c.config);
      EXPECT_EQ(flags->debug, c.debug);
    } else {
      ASSERT_FALSE(flags.has_value());
      EXPECT_EQ(flags.error(), c.problem == "-" ? kUsage : c.problem + "\n" + kUsage);
    }
  }
}

// -check and -test are booleans as -debug is, each on its own.
TEST(ParseFlags, CheckAndTest) {
  struct BooleanCase {
    std::vector<std::string> args;
    bool check, test, debug;
    std::string problem;
  } cases[] = {
      {{"-check"}, true, false, false, ""},
      {{"--test"}, false, true, false, ""},
      {{"-check=false", "-test=1", "-debug"}, false, true, true, ""},
      {{"-test", "-check", "-config", "x"}, true, true, false, ""},
      {{"-check", "false"}, true, false, false, ""},
      {{"-test=yes"}, false, false, false, "invalid boolean value \"yes\" for -test: parse error"},
      {{"-Check"}, false, false, false, "flag provided but not defined: -Check"},
  };
  for (const BooleanCase& c : cases) {
    std::vector<std::string> argv = {kArgv0};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    auto flags = parse_flags(argv);
    if (!c.problem.empty()) {
      ASSERT_FALSE(flags.has_value());
      EXPECT_EQ(flags.error(), c.problem + "\n" + kUsage);
      continue;
    }
    ASSERT_TRUE(flags.has_value()) << flags.error();
    EXPECT_EQ(flags->check, c.check);
    EXPECT_EQ(flags->test, c.test);
    EXPECT_EQ(flags->debug, c.debug);
  }
}

TEST(ParseFlags, BaseNameComesFromArgvZero) {
  const std::vector<std::string> relative = {"./vc2influx"};
  EXPECT_EQ(parse_flags(relative)->config, "/etc/vc2influx.json");
  EXPECT_NE(usage("./vc2influx")
                .find("Usage of ./vc2influx:\n"
                      "  -check\n"
                      "    \tCheck the configuration file and exit, contacting nothing\n"
                      "  -config string\n"
                      "    \tConfig file to use. Default is /etc/vc2influx.json (default "
                      "\"/etc/vc2influx.json\")\n"),
            std::string::npos);
  // No argv[0] at all (execve with an empty vector) must not crash.
  EXPECT_EQ(parse_flags(std::vector<std::string>{})->config, "/etc/.json");
  EXPECT_EQ(base_name("dir/"), "");
}

}  // namespace
}  // namespace app
