#pragma once

#include "collect/run_context.h"

namespace collect {

// With ClusterMetrics: one point in "clustercomputeresource" for every cluster whose summary
// the cluster request read, in its order, with the summary's fields. Tags: host, name,
// datacenter, cluster (its name as it stands, as the VMs' cluster tag shows it), moid with
// ObjectIdTag. A cluster whose summary gave no field gets no point.
void add_cluster_points(const RunContext& run);

}  // namespace collect
