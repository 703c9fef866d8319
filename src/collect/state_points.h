#pragma once

#include <vector>

#include "collect/run_context.h"
#include "inventory/inventory.h"

namespace collect {

// With StateFields: an entity point for every VM and host that had no result in the performance
// answer (`answered` holds the labels of those that had one), in discovery order, with the fields
// of its labels alone (its state, a host's cpu_corecount_total), so that every machine's state is
// written. An object whose labels hold no field gets none.
void add_state_points(const RunContext& run, std::vector<const inventory::Labels*> answered);

}  // namespace collect
