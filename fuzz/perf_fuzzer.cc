// The QueryPerf answer read by the dedicated reader (falling back to expat where it must) and
// by expat's decoder alone: the entities delivered and the outcome, error text included, must
// be the same. The first byte chooses the HTTP status and whether the transfer fails after
// the body, the second how the body is cut into pieces.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vim/perf_answer_reader.h"

namespace {

struct Outcome {
  std::string entities;  // what the sink saw, written out
  std::string result;    // "ok" or the error's text and the object it names gone
};

void write_entity(std::string& out, const vim::PerfEntityMetric& entity) {
  out += entity.entity.type + ":" + entity.entity.value + "@";
  for (vim::Time t : entity.sampleTimes) out += std::to_string(t.time_since_epoch().count()) + ",";
  out += "{";
  for (const vim::PerfMetricIntSeries& series : entity.value) {
    out += std::to_string(series.id.counterId) + "/" + series.id.instance + "[";
    for (int64_t v : series.value) out += std::to_string(v) + ",";
    out += "]";
  }
  out += "}\n";
}

// As SoapClient::exchange drives a decoder.
void run(vim::AnswerDecoder& decoder, std::string_view body, long status, bool transport_error,
         uint32_t seed, Outcome& out) {
  decoder.set_status(status);
  bool aborted = false;
  size_t max_piece = seed & 0x80 ? 4096 : 32;
  uint32_t state = seed * 2654435761u + 1;
  while (!body.empty() && !aborted) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    size_t n = std::min(body.size(), 1 + state % max_piece);
    aborted = !decoder.feed(body.substr(0, n));
    body.remove_prefix(n);
  }
  if ((aborted || transport_error) && !decoder.failed()) {
    out.result = "transport";
    return;
  }
  vim::Result<void> r = decoder.finish();
  out.result = r ? "ok" : r.error().text + " " + vim::to_string(r.error().gone_object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  long status = data[0] % 8 == 7 ? 500 : 200;
  bool transport_error = (data[0] & 0x10) != 0;
  uint32_t seed = data[1];
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string url = "https://vc.example/sdk";

  Outcome fast, general;
  vim::PerfSink fast_sink = [&](const vim::PerfEntityMetric& e) { write_entity(fast.entities, e); };
  vim::PerfAnswerReader reader(url, fast_sink);
  run(reader, body, status, transport_error, seed, fast);

  vim::PerfSink general_sink = [&](const vim::PerfEntityMetric& e) {
    write_entity(general.entities, e);
  };
  vim::PerfHandler handler(general_sink);
  vim::AnswerReader expat(url, "QueryPerfResponse", handler);
  run(expat, body, status, transport_error, seed, general);

  if (fast.entities != general.entities || fast.result != general.result) {
    std::fprintf(stderr, "dedicated reader (fell back: %d):\n%s%s\nexpat:\n%s%s\n",
                 reader.fell_back(), fast.entities.c_str(), fast.result.c_str(),
                 general.entities.c_str(), general.result.c_str());
    std::abort();
  }
  return 0;
}
