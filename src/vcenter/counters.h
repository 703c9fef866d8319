#pragma once

#include <optional>
#include <vector>

#include "config/config.h"
#include "util/logger.h"
#include "vcenter/session.h"

namespace vcenter {

// Resolves the configured counter names against the server's catalogue: the vCenter's
// configured groups with the matches filed in. Reports its own failures; nothing when the
// catalogue could not be read. With `missing`, the configured names the catalogue lacks go
// there (missing_counters).
std::optional<std::vector<config::MetricGroup>> resolve_counters(
    const config::VCenter& vc, const config::Configuration& cfg, const util::Context& ctx,
    const ClientFactory& factory, std::vector<std::string>* missing = nullptr);

}  // namespace vcenter
