#pragma once

#include <optional>

#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vcenter/target.h"

namespace inventory {

struct DiscoveryOptions {
  bool datastores = false;  // the views also list "Datastore" (so does the dump)
};

// View manager, root folder, one container view per datacenter at the top of the inventory,
// the dump of their joined members and the lists of the inventory (its tables still empty).
// A failure is reported here; a datacenter whose view fails is left out.
std::optional<Inventory> discover(vcenter::Session& session, const vcenter::Target& target,
                                  const util::Context& ctx, const DiscoveryOptions& options = {});

}  // namespace inventory
