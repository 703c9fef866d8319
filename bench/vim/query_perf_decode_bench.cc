// The QueryPerf decoder against expat with empty handlers on the same bytes. The decoder
// should stay within 1.5 times expat's own time, and allocate nothing per entity once its
// storage has grown to the largest entity. The request for 20,000 machines is built in one
// allocation.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/support/expat_empty.h"
#include "vim/answer_reader.h"
#include "vim/perf_decoder.h"
#include "vim/requests.h"

namespace {

std::atomic<long> g_allocations{0};

// A QueryPerf answer with `entities` results of 20 series (instances "" and named) of 15
// samples each, laid out as vCenter sends them.
std::string make_answer(int entities) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
      "<QueryPerfResponse xmlns=\"urn:vim25\">";
  for (int e = 0; e < entities; ++e) {
    s += "<returnval xsi:type=\"PerfEntityMetric\"><entity type=\"VirtualMachine\">vm-" +
         std::to_string(e) + "</entity>";
    for (int i = 0; i < 15; ++i) {
      s += "<sampleInfo><timestamp>2026-12-20T20:46:20Z</timestamp><interval>20</interval>"
           "</sampleInfo>";
    }
    for (int m = 0; m < 20; ++m) {
      s += "<value xsi:type=\"PerfMetricIntSeries\"><id><counterId>" + std::to_string(100 + m) +
           "</counterId><instance>" + (m % 4 == 0 ? std::string() : "scsi0:" + std::to_string(m)) +
           "</instance></id>";
      for (int i = 0; i < 15; ++i)
        s += "<value>" + std::to_string((e * 7919 + m * 104729 + i) % 100000) + "</value>";
      s += "</value>";
    }
    s += "</returnval>";
  }
  s += "</QueryPerfResponse></soapenv:Body></soapenv:Envelope>";
  return s;
}

const std::string& answer() {
  static const std::string s = make_answer(2000);
  return s;
}

constexpr size_t kChunk = 64 * 1024;

void BM_ExpatEmptyHandlers(benchmark::State& state) {
  const std::string& body = answer();
  for (auto _ : state) benchmark::DoNotOptimize(bench::parse_with_empty_handlers(body, kChunk));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

void BM_QueryPerfDecoder(benchmark::State& state) {
  const std::string& body = answer();
  int64_t sum = 0;
  long entities = 0;
  long late_allocations = 0;
  for (auto _ : state) {
    long after_first = -1;
    vim::PerfSink sink = [&](const vim::PerfEntityMetric& m) {
      if (after_first < 0) after_first = g_allocations.load();
      ++entities;
      for (const auto& s : m.value) {
        for (int64_t v : s.value) sum += v;
      }
    };
    vim::PerfHandler handler(sink);
    vim::AnswerReader reader("https://vc/sdk", "QueryPerfResponse", handler);
    reader.set_status(200);
    for (size_t at = 0; at < body.size(); at += kChunk) {
      reader.feed(std::string_view(body).substr(at, kChunk));
    }
    long before_finish = g_allocations.load();
    if (!reader.finish()) state.SkipWithError("decoding failed");
    late_allocations += before_finish - after_first;
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  // Allocations after the first entity, per entity: should be near zero.
  state.counters["allocs_per_entity"] =
      static_cast<double>(late_allocations) / static_cast<double>(entities);
}
BENCHMARK(BM_QueryPerfDecoder)->Unit(benchmark::kMillisecond);

// The query specs of a 20,000-VM pass with 12 counters each, a third of them for every
// instance.
const std::vector<vim::PerfQuerySpec>& query_specs() {
  static const std::vector<vim::PerfQuerySpec> specs = [] {
    std::vector<vim::PerfQuerySpec> out(20000);
    std::vector<vim::PerfMetricId> list;
    for (int m = 0; m < 12; ++m) list.push_back({100 + m, m % 3 ? "" : "*"});
    const vim::MetricIds ids = std::move(list);  // shared by all specs, as the collector does
    for (size_t i = 0; i < out.size(); ++i) {
      out[i].entity = {"VirtualMachine", "vm-" + std::to_string(1000 + i)};
      out[i].startTime = vim::Time{std::chrono::seconds{1797800000}};
      out[i].endTime = out[i].startTime + std::chrono::seconds{60};
      out[i].metricId = ids;
    }
    return out;
  }();
  return specs;
}

// The QueryPerf request as it goes out: written once to learn its size and where vCenter's default
// limits split it (in two parts here), then again piece by piece into libcurl's upload buffer.
// Allocations stay a handful, whatever the number of specs.
void BM_QueryPerfBodyStreamed(benchmark::State& state) {
  const std::vector<vim::PerfQuerySpec>& specs = query_specs();
  const vim::Mor perf_manager{"PerformanceManager", "PerfMgr"};
  std::vector<char> buffer(64 * 1024);
  long allocations = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    long before = g_allocations.load();
    auto parts = vim::plan_query_perf(perf_manager, specs, vim::RequestLimits{});
    if (!parts) state.SkipWithError("cannot write the request");
    bytes = 0;
    for (const vim::QueryPerfPart& part : parts ? *parts : std::vector<vim::QueryPerfPart>{}) {
      vim::QueryPerfBody body(perf_manager, part);
      while (size_t n = body.read(buffer.data(), buffer.size())) bytes += n;
    }
    allocations += g_allocations.load() - before;
  }
  state.counters["body_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["allocs"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_QueryPerfBodyStreamed)->Unit(benchmark::kMillisecond);

}  // namespace

// Counts every allocation. Kept out of line so the compiler pairs it with the delete below.
[[gnu::noinline]] void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
