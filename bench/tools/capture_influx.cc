// A stand-in for InfluxDB that answers every request with 204 and counts what it received,
// keeping nothing, so that it stays small however many batches it takes: the tests' capture
// server in its counting mode.
//
//   bench_capture_influx DIR
//
// Listens on a free port of 127.0.0.1 and writes its base URL to DIR/ready. On SIGTERM or
// SIGINT it writes DIR/counts ("requests body_bytes points", points being the lines of all
// bodies) and exits.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/capture_server.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_capture_influx DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Blocked before the server's threads start, so that they inherit the mask and the signal
  // waits for sigwait below.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto server = testsupport::CaptureServer::start({.answers = {{}}, .count_only = true});
  if (!server) {
    std::fprintf(stderr, "bench_capture_influx: %s\n", server.error().c_str());
    return 1;
  }
  {
    std::ofstream ready(dir + "/ready.tmp");
    ready << (*server)->url() << "\n";
  }
  std::rename((dir + "/ready.tmp").c_str(), (dir + "/ready").c_str());

  int signal = 0;
  sigwait(&stop, &signal);
  std::ofstream out(dir + "/counts");
  out << (*server)->request_count() << " " << (*server)->body_bytes() << " "
      << (*server)->body_lines() << "\n";
  return out ? 0 : 1;
}
