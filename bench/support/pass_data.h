#pragma once

#include <string>

#include "collect/perf_query.h"
#include "inventory/inventory.h"

// The data of one pass shaped like bench/config-template.json against the simulator's
// generated inventory: VMs with 17 series (three virtual disks, one NIC, one datastore), hosts
// with 19 (two NICs, two disks), 15 samples each, as the simulator writes them.
namespace bench {

struct Inventory {
  int vms = 0;
  int hosts = 0;
};

// A whole QueryPerfResponse envelope.
std::string query_perf_answer(const Inventory& inventory);

// The counter names of the configuration under the keys the answer uses.
collect::MetricNames metric_names();

// The tag and name tables a run would have built for the same inventory.
inventory::Tables tables(const Inventory& inventory);

}  // namespace bench
