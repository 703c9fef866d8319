/*
 * Runs the simulator binary as a child process and talks to it through files in a temporary
 * directory. The scenario goes in as a file; the address, log, request list, inventory and CA
 * certificate are read back from there. A Simulator owns both the process and the directory, hands
 * them over when moved and gives them up in stop(). Requests and inventory are read afresh on each
 * call, so they show the state at that moment and are gone once the object is stopped.
 */
#include "sim/simulator.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <utility>

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing first brings out errors of buffered writes; a file that could not be opened also ends
  // up false here.
  return static_cast<bool>(out.flush());
}

std::string string_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The lines of a JSON-lines file that hold objects; anything else is skipped.
std::vector<nlohmann::json> json_lines(const std::optional<std::string>& text) {
  std::vector<nlohmann::json> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Parsing without exceptions turns a bad line into a non-object, so a last line that is only
    // half written is skipped.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_object()) out.push_back(std::move(value));
  }
  return out;
}

std::string log_tail(const std::string& dir) {
  auto log = read_file(dir + "/sim.log");
  if (!log || log->empty()) return "(no output)";
  return *log;
}

// Runs the simulator with its output in DIR/sim.log. The child asks to be killed when the
// test process dies, so a crashed test leaves no server behind.
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& args,
                                        const std::string& log_path) {
  // execv wants writable char pointers, so they point into this copy, which must not change after
  // they are taken.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return std::unexpected(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Linux sends this signal when the thread that forked ends, so start() belongs on a thread
    // that outlives the Simulator.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect no signal would come, so a changed parent ends
    // the child here.
    if (getppid() != parent) _exit(1);
    int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    if (in >= 0) dup2(in, STDIN_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  return pid;
}

}  // namespace

std::expected<Simulator, std::string> Simulator::start(std::string scenario_json, Options options) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string dir = (base / "vc2influx-sim-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so dir holds the real name afterwards.
  if (mkdtemp(dir.data()) == nullptr) {
    return std::unexpected(std::string("cannot create a temporary directory: ") +
                           std::strerror(errno));
  }
  // Created before the remaining steps that can fail, so that each early return removes the
  // directory through the destructor.
  Simulator sim(-1, dir, "");
  std::string scenario = dir + "/scenario.json";
  if (!write_file(scenario, scenario_json)) {
    return std::unexpected("cannot write " + scenario);
  }
  std::vector<std::string> args = {VC2INFLUX_SIM_BINARY, "-scenario", scenario, "-dir", dir};
  if (options.untrusted) args.push_back("-untrusted");
  args.push_back("-max-request-elements=" + std::to_string(options.max_request_elements));
  args.push_back("-max-request-bytes=" + std::to_string(options.max_request_bytes));
  auto pid = spawn(args, dir + "/sim.log");
  if (!pid) return std::unexpected(pid.error());
  sim.m_pid = *pid;

  auto deadline = Clock::now() + options.ready_timeout;
  for (;;) {
    // The file can exist before its text is written, so an empty one counts as not ready.
    if (auto ready = read_file(dir + "/ready"); ready && !ready->empty()) {
      sim.m_hostport = *ready;
      return sim;
    }
    int status = 0;
    if (waitpid(sim.m_pid, &status, WNOHANG) == sim.m_pid) {
      // The child is already reaped. Clearing the pid keeps stop() from signalling a process that
      // has since been given the same number.
      sim.m_pid = -1;
      return std::unexpected("simulator exited before it was ready: " + log_tail(dir));
    }
    if (Clock::now() > deadline) {
      return std::unexpected("simulator not ready in time: " + log_tail(dir));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Simulator::Simulator(pid_t pid, std::string dir, std::string hostport)
    : m_pid(pid), m_dir(std::move(dir)), m_hostport(std::move(hostport)) {}

// The source is left with pid -1 and an empty directory, so its destructor does nothing.
Simulator::Simulator(Simulator&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_dir(std::exchange(other.m_dir, {})),
      m_hostport(std::exchange(other.m_hostport, {})) {}

Simulator& Simulator::operator=(Simulator&& other) noexcept {
  if (this != &other) {
    // The process and directory held so far must go first, or they would be left behind when the
    // members are overwritten.
    stop();
    m_pid = std::exchange(other.m_pid, -1);
    m_dir = std::exchange(other.m_dir, {});
    m_hostport = std::exchange(other.m_hostport, {});
  }
  return *this;
}

Simulator::~Simulator() { stop(); }

// Asks the process to end, waits up to three seconds, then kills it. Both parts reset their
// member, so a second call does nothing. The pid must be positive, because kill with -1 would
// signal every process it may reach.
void Simulator::stop() noexcept {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    auto deadline = Clock::now() + std::chrono::seconds(3);
    int status = 0;
    // Zero means the child is still running; its pid or an error ends the loop.
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pid = -1;
  }
  if (!m_dir.empty()) {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a noexcept function needs.
    std::filesystem::remove_all(m_dir, ec);
    m_dir.clear();
  }
}

std::string Simulator::hostport() const { return m_hostport; }

std::string Simulator::url() const { return "https://" + m_hostport + "/sdk"; }

std::string Simulator::ca_file() const { return m_dir + "/ca.pem"; }

std::string Simulator::dir() const { return m_dir; }

std::vector<LoggedRequest> Simulator::requests() const {
  std::vector<LoggedRequest> out;
  for (const auto& line : json_lines(read_file(m_dir + "/requests.jsonl"))) {
    LoggedRequest r;
    r.method = string_member(line, "method");
    r.session = string_member(line, "session");
    r.body = string_member(line, "body");
    auto status = line.find("status");
    // A missing or non-integer status leaves the 0 set by the struct.
    if (status != line.end() && status->is_number_integer()) r.status = status->get<int>();
    out.push_back(std::move(r));
  }
  return out;
}

int Simulator::count(std::string_view method) const {
  int n = 0;
  for (const auto& r : requests()) n += r.method == method ? 1 : 0;
  return n;
}

std::vector<InventoryObject> Simulator::inventory() const {
  std::vector<InventoryObject> out;
  auto text = read_file(m_dir + "/inventory.json");
  if (!text) return out;
  auto list = nlohmann::json::parse(*text, nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& o : list) {
    if (!o.is_object()) continue;
    out.push_back({string_member(o, "type"), string_member(o, "name"), string_member(o, "id"),
                   string_member(o, "datacenter")});
  }
  return out;
}

std::string Simulator::id_of(std::string_view type, std::string_view name) const {
  for (const auto& o : inventory()) {
    if (o.type == type && o.name == name) return o.id;
  }
  return {};
}

ScopedCaTrust::ScopedCaTrust(const Simulator& simulator) {
  // Kept as an optional, so that a variable that was unset is removed again and not set to an
  // empty text. Nested objects must be destroyed in reverse order to restore the right value.
  if (const char* previous = getenv("SSL_CERT_FILE")) m_previous = previous;
  setenv("SSL_CERT_FILE", simulator.ca_file().c_str(), 1);
}

ScopedCaTrust::~ScopedCaTrust() {
  if (m_previous) {
    setenv("SSL_CERT_FILE", m_previous->c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

std::string scenario_path(std::string_view file) {
  return std::string(VC2INFLUX_SIM_SCENARIOS) + "/" + std::string(file);
}

std::expected<std::string, std::string> load_scenario(std::string_view file) {
  std::string path = scenario_path(file);
  auto text = read_file(path);
  if (!text) return std::unexpected("cannot read " + path);
  return *text;
}

}  // namespace sim
