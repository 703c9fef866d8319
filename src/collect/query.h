#pragma once

#include <optional>

#include "collect/pass_figures.h"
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
// whole answer has arrived. The figures get the query's window and count the answer's series
// as they are read. With AlignTimestamps every point is stamped with the window's aligned end.
std::optional<influx::Batch> query_points(vcenter::Session& session,
                                          const inventory::Inventory& inventory,
                                          const config::VCenter& vc,
                                          const config::Configuration& cfg,
                                          const util::Context& ctx, const Clock& now,
                                          PassFigures& figures);

}  // namespace collect
