#include "collect/perf_query.h"

#include <map>

namespace collect {

MetricNames build_metric_names(const std::vector<config::MetricGroup>& groups) {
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

vim::Time aligned_time(const Window& window, int64_t interval) {
  if (interval < 1) return window.endTime;
  const int64_t end = window.endTime.time_since_epoch().count();
  int64_t rest = end % interval;
  if (rest < 0) rest += interval;
  return vim::Time{std::chrono::seconds{end - rest}};
}

namespace {

// The metric ids of the groups of one object type, in group order.
vim::MetricIds metric_ids_of(std::string_view type,
                             const std::vector<config::MetricGroup>& groups) {
  std::vector<vim::PerfMetricId> ids;
  for (const config::MetricGroup& group : groups) {
    if (group.ObjectType != type) continue;
    for (const config::MetricDef& def : group.Metrics) ids.push_back({def.Key, def.Instances});
  }
  return ids;
}

}  // namespace

std::vector<vim::PerfQuerySpec> build_queries(const std::vector<vim::Mor>& entities,
                                              const std::vector<config::MetricGroup>& groups,
                                              const Window& window) {
  std::vector<vim::PerfQuerySpec> queries;
  queries.reserve(entities.size());
  // One list per object type, which all its specs share.
  std::map<std::string, vim::MetricIds, std::less<>> by_type;
  for (const vim::Mor& ref : entities) {
    auto list = by_type.find(ref.type);
    if (list == by_type.end())
      list = by_type.emplace(ref.type, metric_ids_of(ref.type, groups)).first;
    queries.push_back(
        {ref, window.startTime, window.endTime, list->second, vim::kRealTimeInterval});
  }
  return queries;
}

}  // namespace collect
