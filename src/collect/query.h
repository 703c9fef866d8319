#pragma once

#include "config/config.h"
#include "influx/client.h"
#include "util/logger.h"
#include "vcenter/session.h"

namespace collect {

// One collection run of one vCenter: discovery, tag and name tables, the performance query and
// one batch written through `influx` (which may be null when it could not be made).
void Query(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
           const util::Context& ctx, const vcenter::ClientFactory& factory);

}  // namespace collect
