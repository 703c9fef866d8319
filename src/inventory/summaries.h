#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inventory/inventory.h"
#include "inventory/states.h"
#include "inventory/vanished.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

namespace inventory {

// What the tag tables read of the summaries, kept small on purpose.
// One entry of summary.customValue: a custom attribute's key and the object's value.
struct CustomValue {
  int32_t key = 0;
  std::string value;
};

struct VmRecord {
  vim::Mor ref;
  std::string config_text;                 // the rendered configuration summary
  vim::Mor host;                           // summary.runtime.host; empty when the VM has none
  std::vector<CustomValue> custom_values;  // only when the request keeps them
  StateFields state_fields;                // only when asked for
};
struct HostRecord {
  vim::Mor ref;
  std::string name;                        // summary.config.name
  std::optional<int16_t> numCpuThreads;    // absent when the summary has no hardware part
  std::vector<CustomValue> custom_values;  // only when the request keeps them
  StateFields state_fields;                // only when asked for
};

struct Summaries {
  std::vector<VmRecord> vms;
  std::vector<HostRecord> hosts;
  MorSet vanished;  // the objects found gone on the way (vanished.h), which have no record
};

// The members of a VirtualMachineConfigSummary that can hold a square bracket, and all those
// before them, joined by single blanks: name, template (true/false), vmPathName, the six
// numbers in decimal, uuid, instanceUuid, guestId, guestFullName, annotation. The members after
// annotation never hold a bracket and so cannot change what the datastore search finds.
vim::Result<std::string> render_config_summary(const vim::Node* config);

// One answer object of the "summary" requests. A number that is not one of its type fails the
// load; so does a summary whose hardware part holds a thread count out of range.
vim::Result<VmRecord> load_vm(const vim::ObjectContent& object);
vim::Result<HostRecord> load_host(const vim::ObjectContent& object);

// The summaries of the VMs and of the hosts among `entities`, in their order,
// one request each (none for an empty list), sent again without objects that vanished; with
// `custom_values`, their summary.customValue too; with `state_fields`, their state (states.h). A
// failure is written as the error text alone to ctx.out and gives nothing; the VM failure comes
// before the host request.
std::optional<Summaries> read_summaries(vcenter::Session& session,
                                        const std::vector<vim::Mor>& entities,
                                        const util::Context& ctx, bool custom_values = false,
                                        bool state_fields = false);

}  // namespace inventory
