#include "collect/perf_query.h"

namespace collect {

MetricNames build_metric_to_name(const std::vector<config::MetricGroup>& groups) {
  MetricNames names;
  for (const config::MetricGroup& group : groups) {
    for (const config::MetricDef& def : group.Metrics) names.insert_or_assign(def.Key, def.Metric);
  }
  return names;
}

Window make_window(std::chrono::system_clock::time_point now, int64_t interval) {
  using std::chrono::seconds;
  using namespace std::chrono_literals;
  constexpr vim::Time earliest{std::chrono::sys_days{std::chrono::year{1} / 1 / 1}};
  constexpr vim::Time latest{std::chrono::sys_days{std::chrono::year{9999} / 12 / 31} + 86399s};

  vim::Time end = std::chrono::floor<seconds>(now) - 1s;
  int64_t start = 0;
  if (__builtin_sub_overflow(end.time_since_epoch().count(), interval, &start)) {
    return {interval > 0 ? earliest : latest, end};
  }
  vim::Time begin{seconds{start}};
  if (begin < earliest) begin = earliest;
  if (begin > latest) begin = latest;
  return {begin, end};
}

std::vector<vim::PerfQuerySpec> build_queries(const std::vector<vim::Mor>& new_mors,
                                              const std::vector<config::MetricGroup>& groups,
                                              const Window& window) {
  std::vector<vim::PerfQuerySpec> queries;
  queries.reserve(new_mors.size());
  for (const vim::Mor& ref : new_mors) {
    vim::PerfQuerySpec& spec = queries.emplace_back();
    spec.entity = ref;
    spec.startTime = window.startTime;
    spec.endTime = window.endTime;
    spec.intervalId = 20;
    // Sized exactly: with tens of thousands of references, growing by doubling leaves a fifth
    // of these lists unused.
    size_t ids = 0;
    for (const config::MetricGroup& group : groups) {
      if (group.ObjectType == ref.type) ids += group.Metrics.size();
    }
    spec.metricId.reserve(ids);
    for (const config::MetricGroup& group : groups) {
      if (group.ObjectType != ref.type) continue;
      for (const config::MetricDef& def : group.Metrics) {
        spec.metricId.push_back({def.Key, def.Instances});
      }
    }
  }
  return queries;
}

}  // namespace collect
