#pragma once

#include <span>
#include <string>

#include "inventory/inventory.h"
#include "inventory/retrieve.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vcenter/target.h"

namespace inventory {

// The name of each of `objects` that is still there, in one request through `reader`; an
// object whose answer leaves its name out has an empty one.
vim::Result<MorMap<std::string>> read_names(PropertyReader& reader,
                                            std::span<const vim::Mor> objects);

// names of `inventory.tables`: the name of every VM and host, with `with_datacenters` also of
// the datacenters, in one request. False
// (reported) when it fails.
bool fetch_names(vcenter::Session& session, const vcenter::Target& target, const util::Context& ctx,
                 Inventory& inventory, bool with_datacenters = false);

}  // namespace inventory
