// Point assembly of one large run: entity results as the QueryPerf decoder hands them over,
// reduced, named, tagged and encoded into one batch.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "collect/points.h"
#include "inventory/labels.h"

namespace {

struct Run {
  inventory::Tables tables;
  collect::MetricNames names;
  std::vector<vim::PerfEntityMetric> results;
};

// `vms` machines, each with ten counters: one aggregate and two instance series per counter
// (datastore counters fold into the entity point), fifteen samples per series.
Run make_run(int vms) {
  Run run;
  inventory::SharedTags tags;
  const char* counters[] = {"cpu.usage.average",         "cpu.ready.summation",
                            "mem.usage.average",         "net.bytesRx.average",
                            "net.bytesTx.average",       "disk.read.average",
                            "disk.write.average",        "virtualDisk.read.average",
                            "virtualDisk.write.average", "datastore.read.average"};
  for (int32_t key = 0; key < 10; ++key) run.names[key] = counters[key];
  std::vector<int64_t> samples(15);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int64_t>(i * 37 % 101);
  for (int v = 0; v < vms; ++v) {
    vim::Mor ref{"VirtualMachine", "vm-" + std::to_string(v)};
    run.tables.names[ref] = "VM-" + std::to_string(v) + ".corp.local";
    inventory::Labels& labels = run.tables.labels[ref];
    inventory::set_tag(labels, tags.get("cluster", "Prod"));
    inventory::set_tag(labels, tags.get("datastore", "SAN-01"));
    inventory::set_tag(labels, tags.get("esx", "esx01.corp.local"));
    vim::PerfEntityMetric& result = run.results.emplace_back();
    result.entity = ref;
    for (int32_t key = 0; key < 10; ++key) {
      for (const char* instance : {"", "Instance.0", "Instance.1"}) {
        result.value.push_back({{key, instance}, samples});
      }
    }
  }
  return run;
}

void BM_AssembleRun(benchmark::State& state) {
  Run run = make_run(static_cast<int>(state.range(0)));
  collect::Clock clock = [] { return std::chrono::system_clock::time_point{}; };
  collect::PointAssembler assembler(run.tables, run.names, "vc01.corp.local", ".corp.local", clock);
  size_t points = 0;
  for (auto _ : state) {
    influx::Batch batch;
    std::vector<std::string> refused;
    for (const vim::PerfEntityMetric& result : run.results) assembler.add(result, batch, refused);
    points = batch.size();
    benchmark::DoNotOptimize(batch.body().data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.SetItemsProcessed(static_cast<int64_t>(points) * state.iterations());
}
// 10,000 machines give 110,000 points.
BENCHMARK(BM_AssembleRun)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
