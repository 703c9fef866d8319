#pragma once

#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vcenter/target.h"

namespace inventory {

// names of `inventory.tables`: the name of every VM and host, with `with_datacenters` also of
// the datacenters, in one request. False
// (reported) when it fails.
bool fetch_names(vcenter::Session& session, const vcenter::Target& target, const util::Context& ctx,
                 Inventory& inventory, bool with_datacenters = false);

}  // namespace inventory
