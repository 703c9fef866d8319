#pragma once

#include <optional>
#include <string>

#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

namespace inventory {

// The members of a VirtualMachineConfigSummary that can hold a square bracket, and all those
// before them, joined by single blanks: name, template (true/false), vmPathName, the six
// numbers in decimal, uuid, instanceUuid, guestId, guestFullName, annotation. The members after
// annotation never hold a bracket and so cannot change what the datastore search finds.
vim::Result<std::string> render_config_summary(const vim::Node* config);

// One answer object of the "summary" requests. A number that is not one of its type fails the
// load; so does a summary whose hardware part holds a thread count out of range.
vim::Result<VmRecord> load_vm(const vim::ObjectContent& object);
vim::Result<HostRecord> load_host(const vim::ObjectContent& object);

// vmmo and hsmo, one request each (none for an empty list). A failure is written as the error
// text alone to ctx.out and gives nothing; the VM failure comes before the host request.
std::optional<Summaries> read_summaries(vcenter::Session& session, const Discovery& found,
                                        const util::Context& ctx);

}  // namespace inventory
