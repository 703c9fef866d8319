#include "faults/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/process.h"

extern char** environ;

namespace faults {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment without proxy settings, which would send the connections elsewhere, and
// with SSL_CERT_FILE set to `ca` when it is not empty.
std::vector<std::string> child_environment(const std::string& ca) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.ends_with("_proxy") || name == "SSL_CERT_FILE" || name == "SSL_CERT_DIR") continue;
    env.push_back(entry);
  }
  if (!ca.empty()) env.push_back("SSL_CERT_FILE=" + ca);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

std::string regex_escape(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string pattern_regex(const std::string& pattern, const std::string& error) {
  std::string out;
  size_t from = 0;
  for (size_t at = pattern.find("{E}"); at != std::string::npos; at = pattern.find("{E}", from)) {
    out += regex_escape(pattern.substr(from, at - from)) + "(?:" + error + ")";
    from = at + 3;
  }
  return out + regex_escape(pattern.substr(from));
}

std::string numbered(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += "  " + std::to_string(i) + ": " + lines[i] + "\n";
  return out;
}

}  // namespace

TempDir::TempDir() {
  auto made = testsupport::make_temp_dir("vc2influx-faults-");
  if (made) m_path = *made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!m_path.empty()) fs::remove_all(m_path, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  std::string path = m_path + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

RefusingPort::RefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    m_port = ntohs(addr.sin_port);
  }
}

RefusingPort::~RefusingPort() { close(m_fd); }

Outcome run_collector(const TempDir& dir, const nlohmann::json& config, const RunOptions& options) {
  Outcome outcome;
  std::string config_path = dir.write("config.json", config.dump(2));
  std::string bundle;
  for (const std::string& ca : options.ca_files) bundle += read_file(ca);
  std::string ca_path = bundle.empty() ? "" : dir.write("ca-bundle.pem", bundle);

  std::vector<std::string> argv = options.wrapper;
  argv.insert(argv.end(), {VC2INFLUX_EXE, "-config", config_path});
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<std::string> env = child_environment(ca_path);
  std::vector<char*> argp = pointers(argv);
  std::vector<char*> envp = pointers(env);

  const std::string out = dir.path() + "/stdout";
  const std::string err = dir.path() + "/stderr";
  int broken[2] = {-1, -1};
  if ((options.broken_stdout || options.broken_stderr) && pipe2(broken, O_CLOEXEC) != 0) {
    return outcome;
  }
  if (broken[0] >= 0) close(broken[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.broken_stdout) {
    posix_spawn_file_actions_adddup2(&actions, broken[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (options.broken_stderr) {
    posix_spawn_file_actions_adddup2(&actions, broken[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (broken[1] >= 0) close(broken[1]);
  if (spawned != 0) return outcome;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_s);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      outcome.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!outcome.timed_out && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  if (!outcome.timed_out && WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.out = read_file(out);
  outcome.err = read_file(err);
  return outcome;
}

nlohmann::json vcenter_entry(const sim::Simulator& simulator, const std::string& user,
                             const std::string& password) {
  return {{"Hostname", simulator.hostport()}, {"Username", user}, {"Password", password}};
}

nlohmann::json base_config(const std::vector<nlohmann::json>& vcenters,
                           const std::string& influx_address, const std::string& database) {
  nlohmann::json metrics = nlohmann::json::array();
  for (const char* type : {"VirtualMachine", "HostSystem"}) {
    metrics.push_back({{"ObjectType", {type}},
                       {"Definition", {{{"Metric", "cpu.usage.average"}, {"Instances", ""}}}}});
  }
  return {{"VCenters", vcenters},
          {"Metrics", metrics},
          {"Interval", 60},
          {"Domain", ""},
          {"InfluxDB", {{"Hostname", influx_address}, {"Database", database}}}};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> normalised_lines(const std::string& text) {
  static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::vector<std::string> out;
  bool in_dump = false;
  for (const std::string& line : lines_of(text)) {
    if (in_dump) {
      in_dump = line != "}";
      continue;
    }
    if (line.starts_with("([]")) {
      out.push_back("<dump>");
      in_dump = true;
      continue;
    }
    out.push_back(std::regex_replace(line, prefix, "@ ", std::regex_constants::format_first_only));
  }
  return out;
}

testing::AssertionResult lines_match(const std::vector<std::string>& got,
                                     const std::vector<std::string>& patterns,
                                     const std::string& error) {
  bool same = got.size() == patterns.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    same = std::regex_match(got[i], std::regex(pattern_regex(patterns[i], error)));
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "got lines:\n"
         << numbered(got) << "expected patterns ({E} = " << error << "):\n"
         << numbered(patterns);
}

int logouts(const sim::Simulator& simulator) {
  std::vector<sim::LoggedRequest> log = simulator.requests();
  int count = 0;
  const sim::LoggedRequest* unanswered = nullptr;  // a reset Logout that libcurl may resend
  for (const sim::LoggedRequest& r : log) {
    if (r.method != "Logout") {
      unanswered = nullptr;
      continue;
    }
    bool resend = unanswered != nullptr && unanswered->session == r.session;
    if (!resend) ++count;
    unanswered = !resend && r.status == 0 ? &r : nullptr;
  }
  return count;
}

int accepted_logins(const sim::Simulator& simulator) {
  int count = 0;
  for (const sim::LoggedRequest& r : simulator.requests()) {
    if (r.method == "Login" && r.status == 200) ++count;
  }
  return count;
}

}  // namespace faults
