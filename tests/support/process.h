#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Child processes for tests (servers they start and stop, programs they run to the end) and
// the ports, directories and files that go with them.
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

// How a program run by `run_captured` ended and what it wrote.
struct Outcome {
  int status = -1;         // exit status; -1 when killed or not started
  bool timed_out = false;  // still running at the deadline, then killed
  int signal = 0;          // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

struct CapturedRunOptions {
  std::vector<std::string> env;  // the child's whole environment, "NAME=value" each
  int timeout_s = 60;
  // The output goes into a pipe whose reading end is already closed, as when the reader of
  // the program's output has gone away.
  bool broken_stdout = false;
  bool broken_stderr = false;
};

// Runs `argv[0]` (a path, or a name looked up in PATH) with `argv` to its end, standard input
// empty and both outputs kept apart in the files "stdout" and "stderr" of `dir`.
Outcome run_captured(const std::vector<std::string>& argv, const std::string& dir,
                     const CapturedRunOptions& options);

// This process's environment for a child that must reach only the test's own peers: without
// proxy variables, which would send its connections elsewhere, and without SSL_CERT_FILE and
// SSL_CERT_DIR; with SSL_CERT_FILE=`ca_file` when that is not empty.
std::vector<std::string> child_environment(const std::string& ca_file = "");

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int free_port();

// A local port that refuses connections while the object lives: bound, never listening.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::string hostport() const { return "127.0.0.1:" + std::to_string(m_port); }
  std::string url() const { return "http://" + hostport(); }

 private:
  int m_fd;
  int m_port = 0;
};

// Waits until something accepts TCP connections on 127.0.0.1:`port`; false after `timeout_s`.
bool wait_for_port(int port, int timeout_s);

// Makes a fresh directory below $TMPDIR (or /tmp) whose name starts with `prefix`.
std::expected<std::string, std::string> make_temp_dir(const std::string& prefix);

// A fresh directory from `make_temp_dir`, removed with everything in it when the object goes.
// Its path is empty when it could not be made.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vc2influx-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // Writes `text` to a file of that name inside the directory and gives its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string m_path;
};

// Everything in a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// The last `max_bytes` of a file, for error messages about a failed child.
std::string file_tail(const std::string& path, size_t max_bytes = 2000);

}  // namespace testsupport
