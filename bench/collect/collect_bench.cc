// The QueryPerf answer of a 20,000-VM, 1,000-host pass, from bytes to line protocol: expat with
// empty handlers (the floor), the dedicated reader and expat's decoder with every series
// reduced, point assembly with line-protocol encoding, and all of it together as a pass does it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/expat_empty.h"
#include "bench/support/pass_data.h"
#include "collect/aggregate.h"
#include "collect/points.h"
#include "vim/answer_reader.h"
#include "vim/perf_answer_reader.h"

namespace {

constexpr bench::Inventory kInventory{20000, 1000};
// What libcurl hands over per call.
constexpr size_t kChunk = 16 * 1024;

const std::string& answer() {
  static const std::string s = bench::query_perf_answer(kInventory);
  return s;
}

const collect::MetricNames& names() {
  static const collect::MetricNames n = bench::metric_names();
  return n;
}

const inventory::Tables& tables() {
  static const inventory::Tables t = bench::tables(kInventory);
  return t;
}

collect::Clock fixed_clock() {
  return [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1797800000)); };
}

void feed_answer(vim::AnswerDecoder& decoder) {
  decoder.set_status(200);
  const std::string& body = answer();
  for (size_t at = 0; at < body.size(); at += kChunk) {
    decoder.feed(std::string_view(body).substr(at, kChunk));
  }
}

// Feeds the answer through the dedicated reader as a pass does, or through expat's decoder;
// an error text when it did not decode (or the dedicated reader handed over to expat).
std::string decode(const vim::PerfSink& sink, bool with_expat = false) {
  if (with_expat) {
    vim::PerfHandler handler(sink);
    vim::AnswerReader reader("https://vc/sdk", "QueryPerfResponse", handler);
    feed_answer(reader);
    vim::Result<void> r = reader.finish();
    return r ? "" : r.error().text;
  }
  vim::PerfAnswerReader reader("https://vc/sdk", sink);
  feed_answer(reader);
  vim::Result<void> r = reader.finish();
  if (!r) return r.error().text;
  return reader.fell_back() ? "the dedicated reader fell back to expat" : "";
}

void BM_ExpatEmptyHandlers(benchmark::State& state) {
  const std::string& body = answer();
  for (auto _ : state) benchmark::DoNotOptimize(bench::parse_with_empty_handlers(body, kChunk));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

// Argument 0: the dedicated reader, 1: expat's decoder.
void BM_DecodeAndReduce(benchmark::State& state) {
  std::unordered_map<int32_t, collect::Rollup> rollups;
  for (const auto& [key, name] : names()) rollups[key] = collect::rollup_of(name);
  int64_t total = 0;
  for (auto _ : state) {
    std::string error = decode(
        [&](const vim::PerfEntityMetric& m) {
          for (const vim::PerfMetricIntSeries& s : m.value) {
            total += collect::reduce(rollups[s.id.counterId], s.value);
          }
        },
        state.range(0) == 1);
    if (!error.empty()) state.SkipWithError(error.c_str());
  }
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_DecodeAndReduce)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AssembleAndEncode(benchmark::State& state) {
  std::vector<vim::PerfEntityMetric> results;
  if (!decode([&](const vim::PerfEntityMetric& m) { results.push_back(m); }).empty()) {
    state.SkipWithError("decoding failed");
    return;
  }
  const collect::Clock clock = fixed_clock();
  size_t points = 0;
  for (auto _ : state) {
    collect::PointAssembler assembler(tables(), names(), "vcenter01.bench.local", ".bench.local",
                                      clock);
    influx::Batch batch;
    std::vector<std::string> refused;
    for (const vim::PerfEntityMetric& m : results) assembler.add(m, batch, refused);
    points = batch.size();
    benchmark::DoNotOptimize(batch.body().data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points));
  state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_AssembleAndEncode)->Unit(benchmark::kMillisecond);

// What a pass does with the answer: bytes in, one batch out. Compare its time with the floor.
void BM_AnswerToBatch(benchmark::State& state) {
  const collect::Clock clock = fixed_clock();
  size_t points = 0;
  size_t body_bytes = 0;
  for (auto _ : state) {
    collect::PointAssembler assembler(tables(), names(), "vcenter01.bench.local", ".bench.local",
                                      clock);
    influx::Batch batch;
    std::vector<std::string> refused;
    std::string error =
        decode([&](const vim::PerfEntityMetric& m) { assembler.add(m, batch, refused); });
    if (!error.empty()) state.SkipWithError(error.c_str());
    points = batch.size();
    body_bytes = batch.body().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * points));
  state.counters["answer_MB"] = static_cast<double>(answer().size()) / 1e6;
  state.counters["batch_MB"] = static_cast<double>(body_bytes) / 1e6;
}
BENCHMARK(BM_AnswerToBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
