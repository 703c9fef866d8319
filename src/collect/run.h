#pragma once

#include <vector>

#include "collect/points.h"
#include "config/config.h"
#include "influx/client.h"
#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

namespace collect {

// Query with the wall clock handed in.
void run_query(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
               const util::Context& ctx, const vcenter::ClientFactory& factory, const Clock& now);

// The end of a run after the inventory: one QueryPerf for `new_mors`, its entity results
// turned into points as they arrive, and one write. Nothing is written when the query fails,
// not even the texts of points refused before the failure. Leaves the session open.
void query_and_write(vcenter::Session& session, const std::vector<vim::Mor>& new_mors,
                     const inventory::Tables& tables, const config::VCenter& vc,
                     const config::Configuration& cfg, influx::Writer* influx,
                     const util::Context& ctx, const Clock& now);

}  // namespace collect
