#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/config.h"
#include "vim/types.h"

// The one performance request of a collection run.
namespace collect {

// Counter key -> configured counter name (group.name.rollup).
using MetricNames = std::unordered_map<int32_t, std::string>;

// Every group in order, definitions in order; a key defined twice takes the later name.
MetricNames build_metric_names(const std::vector<config::MetricGroup>& groups);

struct Window {
  vim::Time startTime;
  vim::Time endTime;
};

// endTime is one second before `now`, startTime `interval` seconds before that. A start that
// would leave the years 0001..9999 (which every dateTime encoder writes) is held at their edge.
Window make_window(std::chrono::system_clock::time_point now, int64_t interval);

// The time of every point of a run with AlignTimestamps: the window's end rounded down to a
// whole multiple of `interval` seconds since the epoch; for an interval below 1 the end itself.
vim::Time aligned_time(const Window& window, int64_t interval);

// One real-time query per reference, in order, with the metric ids of every group of exactly
// the reference's type.
std::vector<vim::PerfQuerySpec> build_queries(const std::vector<vim::Mor>& entities,
                                              const std::vector<config::MetricGroup>& groups,
                                              const Window& window);

}  // namespace collect
