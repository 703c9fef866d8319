// Runs the vc2influx binary through a symlink with a unique name, so that the default
// configuration file /etc/<name>.json does not exist, and compares its output byte for byte
// with every time prefix replaced by "@ ".

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the date and time at the start of every line.
std::string mask_times(const std::string& text) {
  static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::string masked;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    masked += std::regex_replace(line, prefix, "@ ", std::regex_constants::format_first_only);
    masked += '\n';
  }
  return masked;
}

// The environment without proxy settings, which would send vCenter connections elsewhere.
std::vector<std::string> clean_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!name.ends_with("_proxy")) env.push_back(entry);
  }
  return env;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vc2influx-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    m_base = m_dir.filename().string();
    m_argv0 = (m_dir / m_base).string();
    fs::create_symlink(VC2INFLUX_EXE, m_argv0);
    ASSERT_FALSE(fs::exists("/etc/" + m_base + ".json"));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  std::string write_config(const std::string& name, const std::string& text) {
    fs::path path = m_dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  Outcome run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {m_argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> argp;
    argp.reserve(argv.size() + 1);
    for (std::string& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<std::string> env = clean_environment();
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out = (m_dir / "stdout").string();
    const std::string err = (m_dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, m_argv0.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) return outcome;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    outcome.out = read_file(out);
    outcome.err = read_file(err);
    return outcome;
  }

  std::string usage() const {
    return "Usage of " + m_argv0 +
           ":\n  -config string\n    \tConfig file to use. Default is /etc/" + m_base +
           ".json (default \"/etc/" + m_base + ".json\")\n  -debug\n    \tDebug mode\n";
  }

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

TEST_F(Program, ReadFailureIsTheDecodeError) {
  // A directory opens like a file; its first read fails.
  Outcome got = run({"-config", m_dir.string()});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(mask_times(got.out), "@ Starting : " + m_base + "\n");
  EXPECT_EQ(
      mask_times(got.err),
      "@ Could not decode configuration file\n"
      "@ read " +
          m_dir.string() +
          ": is a directory\n"
          "@ Could not connect to InfluxDB\n"
          "@ Unsupported protocol scheme: , your address must start with http:// or https://\n");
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
    std::string path = write_config(
        "c.json", R"({"VCenters": [], "InfluxDB": {"Hostname": ")" + c.address + R"("}})");
    Outcome got = run({"-config", path});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(mask_times(got.out), "@ Starting : " + m_base + "\n" + c.out);
    EXPECT_EQ(mask_times(got.err), c.err);
  }
}

// A local port that refuses connections for as long as the socket is held: bound, never
// listening.
class RefusingPort {
 public:
  RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      m_port = ntohs(addr.sin_port);
    }
  }
  ~RefusingPort() { close(m_fd); }
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  int m_fd = -1;
  int m_port = 0;
};

TEST_F(Program, ResolvesEveryVCenterBeforeTheFirstCollectionRun) {
  RefusingPort first;
  RefusingPort second;
  const std::string a = first.address();
  const std::string b = second.address();
  std::string path = write_config(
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
