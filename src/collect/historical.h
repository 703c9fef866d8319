#pragma once

#include "collect/run_context.h"

namespace collect {

// The point source of HistoricalInterval: the points of the metric groups of clusters,
// datastores, resource pools and datacenters, from that interval. The server's intervals, its
// limit on the pairs of one request and the objects' names are read first; the requests stay
// within that limit and RequestLimits, and one the server refuses for its size goes again in
// halves. Each series gives its latest non-negative sample, stamped with that sample's time, so
// that a later pass that reads the sample again writes the same point. What fails is reported
// and counted; the batch keeps the points of every request that was answered. Without the key
// nothing is sent.
void add_historical_points(const RunContext& run);

}  // namespace collect
