#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Child processes for tests: servers the tests start themselves and stop afterwards.
namespace testsupport {

// A child process, ended (SIGTERM, then SIGKILL after a grace period) when destroyed.
class Process {
 public:
  // Starts `argv[0]` (a path, or a name looked up in PATH) with `argv`; standard output and
  // standard error go to `log_path`.
  static std::expected<std::unique_ptr<Process>, std::string> spawn(
      const std::vector<std::string>& argv, const std::string& log_path);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return m_pid; }
  // False once the process has ended (it is then reaped).
  bool running();
  // Ends the process now; the destructor does the same.
  void stop();
  // Waits up to `timeout_s` seconds for the process to end by itself: its exit status, or
  // nothing when it did not end in time (or died from a signal).
  std::optional<int> wait(int timeout_s);

 private:
  explicit Process(pid_t pid) : m_pid(pid) {}
  pid_t m_pid;
  bool m_reaped = false;
  int m_status = 0;
};

// Runs a program to its end (at most `timeout_s` seconds); output goes to `log_path`. An exit
// status other than 0 is an error that shows the end of the log.
std::expected<void, std::string> run(const std::vector<std::string>& argv,
                                     const std::string& log_path, int timeout_s = 60);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int free_port();

// Waits until something accepts TCP connections on 127.0.0.1:`port`; false after `timeout_s`.
bool wait_for_port(int port, int timeout_s);

// Makes a fresh directory below $TMPDIR (or /tmp) whose name starts with `prefix`.
std::expected<std::string, std::string> make_temp_dir(const std::string& prefix);

// The last `max_bytes` of a file, for error messages about a failed child.
std::string file_tail(const std::string& path, size_t max_bytes = 2000);

}  // namespace testsupport
