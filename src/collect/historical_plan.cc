#include "collect/historical_plan.h"

#include <algorithm>

#include "util/text.h"
#include "vim/object_types.h"

namespace collect {

bool is_historical_type(std::string_view type) {
  return type == vim::kClusterComputeResource || type == vim::kDatastore ||
         type == vim::kResourcePool || type == vim::kDatacenter;
}

std::optional<int64_t> query_metrics_limit(const std::vector<vim::OptionValue>& options) {
  for (const vim::OptionValue& option : options) {
    if (option.key != kQueryMetricsSetting) continue;
    auto value = util::parse_integer<int64_t>(option.value);
    if (!value) break;
    if (*value == -1) return std::nullopt;
    if (*value > 0) return *value;
    break;
  }
  return kDefaultQueryMetrics;
}

Window historical_window(std::chrono::system_clock::time_point now, int64_t interval) {
  int64_t reach = 0;
  if (__builtin_mul_overflow(interval, kHistoricalWindowIntervals, &reach)) {
    reach = INT64_MAX;
  }
  return make_window(now, reach);
}

std::vector<vim::PerfQuerySpec> build_historical_queries(
    const std::vector<vim::Mor>& objects, const std::vector<config::MetricGroup>& groups,
    const Window& window, int64_t interval) {
  std::vector<vim::PerfQuerySpec> queries = build_queries(objects, groups, window);
  std::erase_if(queries, [](const vim::PerfQuerySpec& spec) { return spec.metricId.empty(); });
  for (vim::PerfQuerySpec& spec : queries) spec.intervalId = static_cast<int32_t>(interval);
  return queries;
}

std::vector<std::vector<vim::PerfQuerySpec>> plan_historical_requests(
    std::span<const vim::PerfQuerySpec> specs, std::optional<int64_t> limit) {
  const size_t most = limit ? static_cast<size_t>(std::max<int64_t>(*limit, 1)) : SIZE_MAX;
  std::vector<std::vector<vim::PerfQuerySpec>> requests;
  std::vector<const vim::PerfQuerySpec*> clusters;
  std::vector<const vim::PerfQuerySpec*> others;
  for (const vim::PerfQuerySpec& spec : specs) {
    const size_t ids = spec.metricId.size();
    if (ids <= most) {
      (spec.entity.type == vim::kClusterComputeResource ? clusters : others).push_back(&spec);
      continue;
    }
    // Alone, in runs of its metric ids.
    const auto& list = spec.metricId.list();
    for (size_t from = 0; from < ids; from += most) {
      vim::PerfQuerySpec part = spec;
      part.metricId = std::vector<vim::PerfMetricId>(
          list.begin() + static_cast<std::ptrdiff_t>(from),
          list.begin() + static_cast<std::ptrdiff_t>(std::min(ids, from + most)));
      requests.push_back({std::move(part)});
    }
  }
  // Each request takes the next cluster, if one is left, and as many other objects as fit.
  size_t cluster = 0;
  size_t other = 0;
  while (cluster < clusters.size() || other < others.size()) {
    std::vector<vim::PerfQuerySpec>& request = requests.emplace_back();
    size_t pairs = 0;
    if (cluster < clusters.size()) {
      request.push_back(*clusters[cluster++]);
      pairs = request.back().metricId.size();
    }
    while (other < others.size() && pairs + others[other]->metricId.size() <= most) {
      pairs += others[other]->metricId.size();
      request.push_back(*others[other++]);
    }
  }
  return requests;
}

}  // namespace collect
