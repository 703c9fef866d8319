#pragma once

#include "collect/run_context.h"
#include "inventory/vanished.h"

namespace collect {

// With StateFields: an entity point for every VM and host that had no result in the performance
// answer (`answered`), in discovery order, with the fields of its labels alone (its state, a
// host's cpu_corecount_total), so that every machine's state is written. An object whose labels
// hold no field gets none.
void add_state_points(const RunContext& run, const inventory::MorSet& answered);

}  // namespace collect
