#pragma once

#include <optional>

#include "collect/points.h"
#include "config/config.h"
#include "influx/batch.h"
#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"

namespace collect {

// One QueryPerf for the inventory's VMs and hosts, its entity results turned into points as
// they arrive. A query that fails, at once or part-way, is reported and gives nothing, not even
// the texts of points refused before the failure; otherwise those texts are logged once the
// whole answer has arrived. `series` counts the answer's series as they are read.
std::optional<influx::Batch> query_points(
    vcenter::Session& session, const inventory::Inventory& inventory, const config::VCenter& vc,
    const config::Configuration& cfg, const util::Context& ctx, const Clock& now, int64_t& series);

}  // namespace collect
