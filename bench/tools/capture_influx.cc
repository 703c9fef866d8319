// A stand-in for InfluxDB that answers every write with 204 and counts what it received.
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

  // Blocked before any thread starts, so that every thread leaves them to sigwait below.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto server = testsupport::CaptureServer::start();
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
  sigwait(&stop_signals, &signal);

  uint64_t points = 0;
  for (const auto& request : (*server)->requests()) {
    for (char c : request.body) points += c == '\n';
  }
  std::ofstream counts(dir + "/counts");
  counts << (*server)->request_count() << " " << (*server)->body_bytes() << " " << points << "\n";
  return counts ? 0 : 1;
}
