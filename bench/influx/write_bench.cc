// Encoding and sending one collection run's batch: 100,000 points shaped like the collector's.
#include <benchmark/benchmark.h>

#include "influx/client.h"
#include "support/capture_server.h"

namespace {

constexpr int kPoints = 100'000;

influx::Point sample_point(int i) {
  influx::Tags tags = {{"host", "vc01"},
                       {"name", "web-" + std::to_string(i % 5000)},
                       {"cluster", "Cluster A"},
                       {"datastore", "ds,01"},
                       {"esx", "esx" + std::to_string(i % 64) + ".example.com"},
                       {"instance", i % 2 ? "scsi0:0" : ""}};
  influx::Fields fields = {{"cpu_usage_average", i},
                           {"cpu_ready_summation", 300},
                           {"mem_usage_average", -1},
                           {"virtualdisk_read_average", 4}};
  return influx::Point{"virtualmachine", std::move(tags), std::move(fields),
                       1'700'000'000'123'456'789};
}

void BM_EncodeBatch(benchmark::State& state) {
  std::vector<influx::Point> points;
  for (int i = 0; i < kPoints; ++i) points.push_back(sample_point(i));
  size_t bytes = 0;
  for (auto _ : state) {
    influx::Batch batch;
    for (const auto& point : points) batch.add(point);
    bytes = batch.body().size();
    benchmark::DoNotOptimize(batch.body().data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeBatch)->Unit(benchmark::kMillisecond);

void BM_WriteBatch(benchmark::State& state) {
  testsupport::CaptureOptions options;
  options.count_only = true;
  auto server = testsupport::CaptureServer::start(options);
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  auto writer = influx::make_client(
      {.address = (*server)->url(), .database = "vc", .username = "user", .password = "password"});
  influx::Batch batch;
  for (int i = 0; i < kPoints; ++i) batch.add(sample_point(i));
  for (auto _ : state) {
    auto written = (*writer)->write(batch);
    if (!written) state.SkipWithError(written.error().front().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * batch.body().size()));
}
BENCHMARK(BM_WriteBatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
