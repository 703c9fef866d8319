#pragma once

#include <string>
#include <vector>

#include "inventory/inventory.h"
#include "vim/types.h"

namespace inventory {

// The members of a ClusterComputeResourceSummary that its point's fields come from.
const std::vector<std::string>& cluster_summary_paths();

// The fields of a cluster's point from its summary, each where the summary has it as a number
// of its kind: capacity (MHz, bytes), cores, threads, hosts, vMotions, overall_status and, where
// DRS fills usageSummary, demand, entitlement and VM counts. vSphere's MB are MiB, written in
// bytes.
std::vector<Field> cluster_fields(const vim::Node* summary);

}  // namespace inventory
