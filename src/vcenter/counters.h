#pragma once

#include "config/config.h"
#include "util/logger.h"
#include "vcenter/session.h"

namespace vcenter {

// Resolves the configured counter names against the server's catalogue and files the matches
// into vc.MetricGroups. Reports its own failures; true when the catalogue could be read.
bool resolve_counters(config::VCenter& vc, const config::Configuration& cfg,
                      const util::Context& ctx, const ClientFactory& factory);

}  // namespace vcenter
