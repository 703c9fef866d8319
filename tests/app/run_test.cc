// Runs the vc2influx binary through a symlink with a unique name, so that the default
// configuration file /etc/<name>.json does not exist, and compares its output byte for byte
// with every time prefix replaced by "@ ".

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

using testsupport::Outcome;

// Replaces the date and time at the start of every line with "@ ".
std::string mask_times(const std::string& text) {
  std::string masked;
  for (const std::string& line : testsupport::masked_lines(text)) masked += line + '\n';
  return masked;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_temp.path().empty());
    m_dir = m_temp.path();
    m_base = m_dir.filename().string();
    m_argv0 = (m_dir / m_base).string();
    fs::create_symlink(VC2INFLUX_EXE, m_argv0);
    ASSERT_FALSE(fs::exists("/etc/" + m_base + ".json"));
  }

  Outcome run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {m_argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::run_captured(argv, m_temp.path(),
                                     {.env = testsupport::child_environment()});
  }

  std::string usage() const {
    return "Usage of " + m_argv0 +
           ":\n  -check\n    \tCheck the configuration file and exit, contacting nothing\n"
           "  -config string\n    \tConfig file to use. Default is /etc/" +
           m_base + ".json (default \"/etc/" + m_base +
           ".json\")\n  -debug\n    \tDebug mode\n  -test\n    \tMake one pass that writes "
           "nothing: its points go to standard output, the log to standard error\n";
  }

  testsupport::TempDir m_temp{"vc2influx-app-"};
  fs::path m_dir;
  std::string m_base;
  std::string m_argv0;
};

TEST_F(Program, WithoutConfigurationFileRunsToTheEnd) {
  const std::string no_scheme =
      "@ Could not connect to InfluxDB\n"
      "@ Unsupported protocol scheme: , your address must start with http:// or https://\n";
  struct Case {
    std::vector<std::string> args;
    std::string path;  // as shown in the open error
  };
  const std::vector<Case> cases = {
      {{}, "/etc/" + m_base + ".json"},
      {{"-config", ""}, ""},
      {{"-debug", "-config=" + (m_dir / "missing.json").string()},
       (m_dir / "missing.json").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(mask_times(got.out), "@ Starting : " + m_base + "\n");
    EXPECT_EQ(mask_times(got.err), "@ Could not open configuration file" + c.path + "\n" +
                                       "@ open " + c.path + ": no such file or directory\n" +
                                       "@ Could not decode configuration file\n"
                                       "@ invalid argument\n" +
                                       no_scheme);
  }
}

// Anything but a regular file or a character device is refused at once: a FIFO without a
// writer, a socket or a directory cannot hold the pass. A device reads as a file does.
TEST_F(Program, AConfigurationThatIsNoFileIsRefusedAtOnce) {
  const std::string fifo = (m_dir / "fifo.json").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string socket_path = (m_dir / "socket.json").string();
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string no_influx =
      "@ Could not connect to InfluxDB\n"
      "@ Unsupported protocol scheme: , your address must start with http:// or https://\n";
  const std::string unread = "@ Could not decode configuration file\n@ invalid argument\n";
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {fifo, "@ Could not open configuration file" + fifo + "\n@ open " + fifo +
                 ": not a regular file\n" + unread + no_influx},
      {socket_path, "@ Could not open configuration file" + socket_path + "\n@ open " +
                        socket_path + ": no such device or address\n" + unread + no_influx},
      {m_dir.string(), "@ Could not open configuration file" + m_dir.string() + "\n@ open " +
                           m_dir.string() + ": is a directory\n" + unread + no_influx},
      {"/dev/null",
       "@ Could not decode configuration file\n@ syntax error at line 1, column 1: unexpected end "
       "of input; "
       "expected '[', '{', or a literal\n" +
           no_influx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    Outcome got = run({"-config", c.path});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(mask_times(got.out), "@ Starting : " + m_base + "\n");
    EXPECT_EQ(mask_times(got.err), c.err);
  }
  close(listener);
}

TEST_F(Program, InfluxAddressIsCheckedBeforeAnyCollection) {
  struct Case {
    std::string address;
    std::string out;  // after the start line
    std::string err;
  };
  const std::vector<Case> cases = {
      {"localhost:8086", "",
       "@ Could not connect to InfluxDB\n"
       "@ Unsupported protocol scheme: localhost, your address must start with http:// or "
       "https://\n"},
      {"10.0.0.1:8086", "",
       "@ Could not connect to InfluxDB\n"
       "@ parse \"10.0.0.1:8086\": first path segment in URL cannot contain colon\n"},
      // Nothing is sent to the server, so no server is needed; no vCenter, no collection run.
      {"http://127.0.0.1:8086", "@ Successfully connected to Influx\n\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string path = m_temp.write(
        "c.json", R"({"VCenters": [], "InfluxDB": {"Hostname": ")" + c.address + R"("}})");
    Outcome got = run({"-config", path});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(mask_times(got.out), "@ Starting : " + m_base + "\n" + c.out);
    EXPECT_EQ(mask_times(got.err), c.err);
  }
}

using testsupport::RefusingPort;

TEST_F(Program, ResolvesEveryVCenterBeforeTheFirstCollectionRun) {
  RefusingPort first;
  RefusingPort second;
  const std::string a = first.hostport();
  const std::string b = second.hostport();
  std::string path = m_temp.write(
      "c.json", R"({"VCenters": [{"Hostname": ")" + a + R"("}, {"Hostname": ")" + b + R"("}],
      "InfluxDB": {"Hostname": "http://127.0.0.1:8086"}})");
  Outcome got = run({"-config", path});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(mask_times(got.out),
            "@ Starting : " + m_base + "\n" + "@ connecting to vcenter: " + a + "\n" +
                "@ connecting to vcenter: " + b + "\n" + "@ Successfully connected to Influx\n\n" +
                "@ Querying vcenter\n" + "@ Setting up query inventory of vcenter:  " + a + "\n" +
                "@ connecting to vcenter: " + a + "\n" + "@ Querying vcenter\n" +
                "@ Setting up query inventory of vcenter:  " + b + "\n" +
                "@ connecting to vcenter: " + b + "\n");
}

TEST_F(Program, CommandLineErrorsEndWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: usage alone
  };
  const std::vector<Case> cases = {
      {{"-h"}, ""},
      {{"-x"}, "flag provided but not defined: -x\n"},
      {{"-config"}, "flag needs an argument: -config\n"},
      {{"-debug=x"}, "invalid boolean value \"x\" for -debug: parse error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome got = run(c.args);
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, c.problem + usage());
  }
}

}  // namespace
