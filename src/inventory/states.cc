#include "inventory/states.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "util/text.h"

namespace inventory {
namespace {

constexpr char kPowerState[] = "power_state";
constexpr char kConnectionState[] = "connection_state";
constexpr char kOverallStatus[] = "overall_status";
constexpr char kToolsRunning[] = "tools_running";
constexpr char kUptimeSeconds[] = "uptime_seconds";
constexpr char kMaintenanceMode[] = "maintenance_mode";

// An enumeration's texts in the order of the values they stand for, 0 first.
template <size_t N>
using Values = std::array<std::string_view, N>;

template <size_t N>
std::optional<int64_t> value_of(const Values<N>& values, std::string_view text) {
  for (size_t i = 0; i < N; ++i) {
    if (values[i] == util::trim(text)) return static_cast<int64_t>(i);
  }
  return std::nullopt;
}

constexpr Values<4> kStatus = {"gray", "green", "yellow", "red"};
constexpr Values<3> kVmPower = {"poweredOff", "poweredOn", "suspended"};
constexpr Values<5> kVmConnection = {"connected", "disconnected", "orphaned", "inaccessible",
                                     "invalid"};
constexpr Values<3> kTools = {"guestToolsNotRunning", "guestToolsRunning",
                              "guestToolsExecutingScripts"};
constexpr Values<4> kHostPower = {"poweredOff", "poweredOn", "standBy", "unknown"};
constexpr Values<3> kHostConnection = {"connected", "disconnected", "notResponding"};

const vim::Node* at(const vim::Node* summary, std::string_view path) {
  return summary != nullptr ? summary->path(path) : nullptr;
}

template <size_t N>
void add_enum(StateFields& fields, const char* key, const vim::Node* summary, std::string_view path,
              const Values<N>& values) {
  const vim::Node* node = at(summary, path);
  if (node == nullptr) return;
  if (auto value = value_of(values, node->text)) fields.fields[fields.count++] = {key, *value};
}

// An xsd:boolean as 0 or 1.
void add_boolean(StateFields& fields, const char* key, const vim::Node* summary,
                 std::string_view path) {
  const vim::Node* node = at(summary, path);
  if (node == nullptr) return;
  if (auto value = util::parse_boolean(node->text)) {
    fields.fields[fields.count++] = {key, *value ? 1 : 0};
  }
}

void add_integer(StateFields& fields, const char* key, const vim::Node* summary,
                 std::string_view path) {
  const vim::Node* node = at(summary, path);
  if (node == nullptr) return;
  if (auto value = util::parse_integer<int32_t>(node->text))
    fields.fields[fields.count++] = {key, *value};
}

}  // namespace

const std::vector<std::string>& vm_state_paths() {
  static const std::vector<std::string> paths = {"runtime.powerState", "runtime.connectionState",
                                                 "guest.toolsRunningStatus",
                                                 "quickStats.uptimeSeconds", "overallStatus"};
  return paths;
}

const std::vector<std::string>& host_state_paths() {
  static const std::vector<std::string> paths = {"runtime.powerState", "runtime.connectionState",
                                                 "runtime.inMaintenanceMode", "quickStats.uptime",
                                                 "overallStatus"};
  return paths;
}

std::optional<int64_t> overall_status(std::string_view status) { return value_of(kStatus, status); }

StateFields vm_state_fields(const vim::Node* summary) {
  StateFields fields;
  add_enum(fields, kPowerState, summary, "runtime.powerState", kVmPower);
  add_enum(fields, kConnectionState, summary, "runtime.connectionState", kVmConnection);
  add_enum(fields, kOverallStatus, summary, "overallStatus", kStatus);
  add_enum(fields, kToolsRunning, summary, "guest.toolsRunningStatus", kTools);
  add_integer(fields, kUptimeSeconds, summary, "quickStats.uptimeSeconds");
  return fields;
}

StateFields host_state_fields(const vim::Node* summary) {
  StateFields fields;
  add_enum(fields, kPowerState, summary, "runtime.powerState", kHostPower);
  add_enum(fields, kConnectionState, summary, "runtime.connectionState", kHostConnection);
  add_boolean(fields, kMaintenanceMode, summary, "runtime.inMaintenanceMode");
  add_enum(fields, kOverallStatus, summary, "overallStatus", kStatus);
  add_integer(fields, kUptimeSeconds, summary, "quickStats.uptime");
  return fields;
}

}  // namespace inventory
