// Runs one program and reports what it alone cost: wall time, user and system CPU and peak
// resident memory, taken from wait4() so that nothing of the caller is counted.
//
//   bench_launch STATS_FILE PROGRAM [ARGS...]
//
// STATS_FILE receives one line "wall_s user_s sys_s maxrss_kib exit_status". The program's
// standard streams are the launcher's own. The launcher exits with the program's status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_launch STATS_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  auto started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench_launch: fork");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "bench_launch: cannot start %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_launch: wait4");
      return 1;
    }
  }
  std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("bench_launch: stats file");
    return 1;
  }
  std::fprintf(out, "%.3f %.3f %.3f %ld %d\n", wall.count(), seconds(usage.ru_utime),
               seconds(usage.ru_stime), usage.ru_maxrss, code);
  std::fclose(out);
  return code;
}
