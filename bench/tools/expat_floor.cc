// The least any SOAP client must spend on a pass's answers: expat, with namespace processing as
// the collector uses it and handlers that do nothing, over the recorded answer files.
//
//   bench_expat_floor FILE...
//
// Prints "bytes cpu_s series": the answer bytes, the CPU time of the parsing alone (the files
// are read into memory first; the best of three rounds, since a floor should not carry the
// noise of a busy machine) and the number of QueryPerf series among them.
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/expat_empty.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// In pieces of the size a transfer hands over, as the collector's reader gets them.
bool parse(const std::string& body) { return bench::parse_with_empty_handlers(body, 16 * 1024); }

size_t count(std::string_view text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> bodies;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "bench_expat_floor: cannot read %s\n", argv[i]);
      return 1;
    }
    std::string& body = bodies.emplace_back();
    in.seekg(0, std::ios::end);
    body.resize(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
  }

  size_t bytes = 0;
  size_t series = 0;
  for (const std::string& body : bodies) {
    bytes += body.size();
    series += count(body, "\"PerfMetricIntSeries\"");
  }
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    double started = cpu_seconds();
    for (size_t i = 0; i < bodies.size(); ++i) {
      if (!parse(bodies[i])) {
        std::fprintf(stderr, "bench_expat_floor: %s is not well-formed XML\n", argv[i + 1]);
        return 1;
      }
    }
    double took = cpu_seconds() - started;
    if (round == 0 || took < best) best = took;
  }
  std::printf("%zu %.3f %zu\n", bytes, best, series);
  return 0;
}
