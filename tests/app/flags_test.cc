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
  std::string config = {};        // expected on success
  bool debug = false;
  std::string problem = {};  // expected first line of the error; "-" for help (usage alone)
};

TEST(ParseFlags, Table) {
  const std::string def = "/etc/vcx.json";
  const std::vector<Case> cases = {
      {.args = {}, .config = def},
      {.args = {"-config", "a.json"}, .config = "a.json"},
      {.args = {"-config=a.json"}, .config = "a.json"},
      {.args = {"--config=x"}, .config = "x"},
      {.args = {"--config", "x"}, .config = "x"},
      {.args = {"-config=a=b"}, .config = "a=b"},
      {.args = {"-config="}},
      {.args = {"-config", ""}},
      // The next argument is the value even when it looks like an option.
      {.args = {"-config", "-debug"}, .config = "-debug"},
      {.args = {"-debug"}, .config = def, .debug = true},
      {.args = {"--debug"}, .config = def, .debug = true},
      // A separate word is not the value: it ends the options.
      {.args = {"-debug", "false"}, .config = def, .debug = true},
      {.args = {"-debug", "false", "-config", "a"}, .config = def, .debug = true},
      {.args = {"-debug=false"}, .config = def},
      {.args = {"-debug=1"}, .config = def, .debug = true},
      {.args = {"-debug=t"}, .config = def, .debug = true},
      {.args = {"-debug=T"}, .config = def, .debug = true},
      {.args = {"-debug=TRUE"}, .config = def, .debug = true},
      {.args = {"-debug=True"}, .config = def, .debug = true},
      {.args = {"-debug=0"}, .config = def},
      {.args = {"-debug=F"}, .config = def},
      {.args = {"-debug=FALSE"}, .config = def},
      {.args = {"-debug=False"}, .config = def},
      {.args = {"-debug=false", "-debug"}, .config = def, .debug = true},
      {.args = {"-config", "a", "-config", "b"}, .config = "b"},
      {.args = {"-config", "a", "rest", "-debug"}, .config = "a"},
      {.args = {"rest", "-x"}, .config = def},
      {.args = {"-", "-debug"}, .config = def},
      {.args = {"--", "-debug"}, .config = def},
      {.args = {"-debug", "--", "-x"}, .config = def, .debug = true},
      {.args = {"-config"}, .problem = "flag needs an argument: -config"},
      {.args = {"--config"}, .problem = "flag needs an argument: -config"},
      {.args = {"-x"}, .problem = "flag provided but not defined: -x"},
      {.args = {"--x=1"}, .problem = "flag provided but not defined: -x"},
      {.args = {"-Debug"}, .problem = "flag provided but not defined: -Debug"},
      {.args = {"-debug", "-x"}, .problem = "flag provided but not defined: -x"},
      {.args = {"-debug=x"}, .problem = "invalid boolean value \"x\" for -debug: parse error"},
      {.args = {"-debug=yes"}, .problem = "invalid boolean value \"yes\" for -debug: parse error"},
      {.args = {"-debug=tRUE"},
       .problem = "invalid boolean value \"tRUE\" for -debug: parse error"},
      {.args = {"-debug="}, .problem = "invalid boolean value \"\" for -debug: parse error"},
      // Quotes and control bytes are escaped in the echo.
      {.args = {"-debug=a\"\n\x01"},
       .problem = "invalid boolean value \"a\\\"\\n\\x01\" for -debug: parse error"},
      {.args = {"---debug"}, .problem = "bad flag syntax: ---debug"},
      {.args = {"-=x"}, .problem = "bad flag syntax: -=x"},
      {.args = {"-h"}, .problem = "-"},
      {.args = {"-help"}, .problem = "-"},
      {.args = {"--help"}, .problem = "-"},
      {.args = {"-debug", "-h", "-x"}, .problem = "-"},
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
    bool check = false, test = false, debug = false;
    std::string problem = {};  // empty: parsed
  } cases[] = {
      {.args = {"-check"}, .check = true},
      {.args = {"--test"}, .test = true},
      {.args = {"-check=false", "-test=1", "-debug"}, .test = true, .debug = true},
      {.args = {"-test", "-check", "-config", "x"}, .check = true, .test = true},
      {.args = {"-check", "false"}, .check = true},
      {.args = {"-test=yes"}, .problem = "invalid boolean value \"yes\" for -test: parse error"},
      {.args = {"-Check"}, .problem = "flag provided but not defined: -Check"},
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
