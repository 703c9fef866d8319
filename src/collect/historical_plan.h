#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collect/perf_query.h"
#include "config/config.h"
#include "vim/types.h"

// The historical requests of a collection run: what vCenter keeps of clusters, datastores,
// resource pools and datacenters, asked for within the server's limit on entity x counter
// pairs per request (config.vpxd.stats.maxQueryMetrics).
namespace collect {

// The object types whose counters only the historical intervals hold.
bool is_historical_type(std::string_view type);

// The setting that limits the pairs of one historical request, and the limit taken when the
// server has no such setting: the lowest default of the vCenters in use.
inline constexpr std::string_view kQueryMetricsSetting = "config.vpxd.stats.maxQueryMetrics";
inline constexpr int64_t kDefaultQueryMetrics = 64;

// The limit a QueryOptions answer gives: the setting's value as a positive integer (text or
// number alike), none for -1 (no limit), kDefaultQueryMetrics for anything else.
std::optional<int64_t> query_metrics_limit(const std::vector<vim::OptionValue>& options);

// How many intervals back a historical window reaches: vCenter rolls a sample up some minutes
// after its interval ended, so the latest sample it has may be a few intervals old.
inline constexpr int64_t kHistoricalWindowIntervals = 4;

// The window of a historical query: it ends one second before `now` and starts
// kHistoricalWindowIntervals intervals before that (vCenter leaves out a sample at the start).
Window historical_window(std::chrono::system_clock::time_point now, int64_t interval);

// One spec per object, in order, with the metric ids of the groups of its type; objects of a
// type without metric ids get none.
std::vector<vim::PerfQuerySpec> build_historical_queries(
    const std::vector<vim::Mor>& objects, const std::vector<config::MetricGroup>& groups,
    const Window& window, int64_t interval);

// The requests for `specs`: each names at most `limit` entity x counter pairs (none: any
// number) and at most one cluster, which vCenter counts in its own way; so there are as many
// as the pairs need, or as there are clusters. A spec of more pairs than the limit goes first,
// as several requests, each with a run of its metric ids. Clusters and the other objects each
// keep their order.
std::vector<std::vector<vim::PerfQuerySpec>> plan_historical_requests(
    std::span<const vim::PerfQuerySpec> specs, std::optional<int64_t> limit);

}  // namespace collect
