#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory.h"
#include "vim/types.h"

// The state of VMs and hosts as fields of their entity points, from the summaries the tag
// tables read anyway: power, connection, maintenance, tools, uptime and overall health.
namespace inventory {

// The paths of a VirtualMachineSummary and of a HostListSummary that hold the state.
const std::vector<std::string>& vm_state_paths();
const std::vector<std::string>& host_state_paths();

// The state fields of one summary, held in place: they are read for every VM while the
// summaries are loaded, and a small allocation each, left among the summaries' texts when those
// are freed, would keep their pages.
struct StateFields {
  std::array<Field, 5> fields{};
  size_t count = 0;
  std::span<const Field> view() const { return {fields.data(), count}; }
};

// The state fields that `summary` holds, each where it has it: a value the summary leaves out
// or that is none of its kind's gives no field.
StateFields vm_state_fields(const vim::Node* summary);
StateFields host_state_fields(const vim::Node* summary);

// overall_status of a ManagedEntityStatus (gray 0, green 1, yellow 2, red 3), which clusters'
// summaries share; nothing for another text.
std::optional<int64_t> overall_status(std::string_view status);

}  // namespace inventory
