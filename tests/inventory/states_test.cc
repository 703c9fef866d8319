#include "inventory/states.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/cluster_fields.h"
#include "support/labels.h"
#include "support/vim_values.h"

namespace inventory {
namespace {

using testsupport::leaf;
using testsupport::record;

FieldMap fields_of(std::span<const Field> fields) {
  return testsupport::field_map(Labels{.tags = {}, .fields = {fields.begin(), fields.end()}});
}

// A summary's values that are none of their kind give no field instead of a made-up one; every
// known one gives its number.
TEST(StateFields, KnownValuesOnlyBecomeFields) {
  struct Case {
    const char* what = "";
    vim::Node summary = {};
    FieldMap vm = {};
    FieldMap host = {};
  };
  const std::vector<Case> cases = {
      {.what = "everything known",
       .summary = record(
           "summary",
           {record("runtime", {leaf("powerState", "suspended"), leaf("connectionState", "orphaned"),
                               leaf("inMaintenanceMode", "1")}),
            record("guest", {leaf("toolsRunningStatus", "guestToolsRunning")}),
            record("quickStats", {leaf("uptimeSeconds", " 42 "), leaf("uptime", "7")}),
            leaf("overallStatus", "red")}),
       .vm = {{"power_state", 2},
              {"connection_state", 2},
              {"tools_running", 1},
              {"uptime_seconds", 42},
              {"overall_status", 3}},
       .host = {{"maintenance_mode", 1}, {"overall_status", 3}, {"uptime_seconds", 7}}},
      {.what = "a host's own states",
       .summary = record("summary", {record("runtime", {leaf("powerState", "standBy"),
                                                        leaf("connectionState", "notResponding"),
                                                        leaf("inMaintenanceMode", "false")})}),
       .vm = {},
       .host = {{"power_state", 2}, {"connection_state", 2}, {"maintenance_mode", 0}}},
      {.what = "unknown texts and numbers past their type",
       .summary = record(
           "summary",
           {record("runtime", {leaf("powerState", "PoweredOn"), leaf("connectionState", ""),
                               leaf("inMaintenanceMode", "yes")}),
            record("guest", {leaf("toolsRunningStatus", "guestToolsBlocked")}),
            record("quickStats", {leaf("uptimeSeconds", "4294967296"), leaf("uptime", "1e3")}),
            leaf("overallStatus", "purple")})},
      {.what = "no summary at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vim::Node* summary = c.summary.name.empty() ? nullptr : &c.summary;
    EXPECT_EQ(fields_of(vm_state_fields(summary).view()), c.vm);
    EXPECT_EQ(fields_of(host_state_fields(summary).view()), c.host);
  }
}

// MB become bytes; a value that would pass 64 bits as bytes, or is no number, is left out.
TEST(ClusterFields, MebibytesBecomeBytesWithinRange) {
  vim::Node summary = record(
      "summary", {leaf("totalMemory", "1024"), leaf("effectiveMemory", "8796093022208"),
                  leaf("numHosts", "x"), leaf("overallStatus", "gray"),
                  record("usageSummary", {leaf("memDemandMB", "3"), leaf("totalVmCount", "-1")})});
  EXPECT_EQ(fields_of(cluster_fields(&summary)), (FieldMap{{"mem_total_bytes", 1024},
                                                           {"mem_demand_bytes", 3 * 1048576},
                                                           {"vms", -1},
                                                           {"overall_status", 0}}));
  EXPECT_TRUE(cluster_fields(nullptr).empty());
}

}  // namespace
}  // namespace inventory
