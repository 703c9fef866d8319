#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collect/aggregate.h"
#include "collect/perf_query.h"
#include "influx/client.h"
#include "inventory/inventory.h"
#include "vim/types.h"

namespace collect {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// `text` with every occurrence of `what` taken out, left to right in one pass; an empty `what`
// takes out nothing.
std::string remove_all(std::string_view text, std::string_view what);

// Turns entity results into points: one entity point with the series that have no instance,
// and one point per counter group and instance.
class PointAssembler {
 public:
  // The tables must outlive the assembler.
  PointAssembler(const inventory::Tables& tables, const MetricNames& metricToName,
                 std::string_view hostname, std::string_view domain, const Clock& now);

  // Appends the points of one entity result to `batch`. The texts of points the client refuses
  // go to `refused`, in order; those points are left out.
  void add(const vim::PerfEntityMetric& result, influx::Batch& batch,
           std::vector<std::string>& refused) const;

 private:
  // What the output names of one counter are, worked out once per run instead of per series.
  struct Counter {
    std::string field;        // lowercased name, "." -> "_"
    std::string measurement;  // lowercased name up to its first "."
    Rollup rollup = Rollup::none;
    bool datastore = false;  // the field name contains "datastore": instances are dropped
  };

  const Counter& counter(int32_t key) const;
  influx::Tags entity_tags(const vim::Mor& entity) const;

  const inventory::Tables& m_tables;
  std::unordered_map<int32_t, Counter> m_counters;
  Counter m_unknown;
  std::string m_vcName;
  std::string m_domain;
  Clock m_now;
};

}  // namespace collect
