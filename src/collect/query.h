#pragma once

#include <vector>

#include "collect/run_context.h"
#include "inventory/inventory.h"

namespace collect {

// One QueryPerf for the inventory's VMs and hosts, its entity results turned into points of
// the run's batch as they arrive. A query that fails, at once or part-way, is reported and false,
// and the run writes nothing; the texts of points refused are logged only once the whole answer
// has arrived. The figures count the answer's series as they are read. The labels of the
// entities that had a result go into `answered` when it is given (a pointer names one entity
// exactly, in an eighth of a set of references).
bool query_points(const RunContext& run, std::vector<const inventory::Labels*>* answered = nullptr);

}  // namespace collect
