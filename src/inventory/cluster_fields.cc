#include "inventory/cluster_fields.h"

#include <limits>
#include <string_view>

#include "inventory/states.h"
#include "util/text.h"

namespace inventory {
namespace {

constexpr int64_t kMiB = 1 << 20;

// One field from one member: its path below the summary, its field, and the factor its number
// is multiplied by.
struct Member {
  std::string_view path;
  const char* field;
  int64_t factor = 1;
};

constexpr Member kMembers[] = {
    {"totalCpu", "cpu_total_mhz"},
    {"effectiveCpu", "cpu_effective_mhz"},
    {"totalMemory", "mem_total_bytes"},  // in bytes already
    {"effectiveMemory", "mem_effective_bytes", kMiB},
    {"numCpuCores", "cpu_cores"},
    {"numCpuThreads", "cpu_threads"},
    {"numHosts", "hosts"},
    {"numEffectiveHosts", "hosts_effective"},
    {"numVmotions", "vmotions"},
    {"usageSummary.cpuDemandMhz", "cpu_demand_mhz"},
    {"usageSummary.memDemandMB", "mem_demand_bytes", kMiB},
    {"usageSummary.cpuEntitledMhz", "cpu_entitled_mhz"},
    {"usageSummary.memEntitledMB", "mem_entitled_bytes", kMiB},
    {"usageSummary.totalVmCount", "vms"},
    {"usageSummary.poweredOffVmCount", "vms_powered_off"},
};

}  // namespace

const std::vector<std::string>& cluster_summary_paths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> out;
    for (const Member& m : kMembers) {
      std::string top(m.path.substr(0, m.path.find('.')));
      if (out.empty() || out.back() != top) out.push_back(std::move(top));
    }
    out.emplace_back("overallStatus");
    return out;
  }();
  return paths;
}

std::vector<Field> cluster_fields(const vim::Node* summary) {
  std::vector<Field> fields;
  if (summary == nullptr) return fields;
  for (const Member& m : kMembers) {
    const vim::Node* node = summary->path(m.path);
    if (node == nullptr) continue;
    auto value = util::parse_integer<int64_t>(node->text);
    // A number the factor would carry past 64 bits is none a cluster can have.
    if (!value || *value > std::numeric_limits<int64_t>::max() / m.factor ||
        *value < std::numeric_limits<int64_t>::min() / m.factor) {
      continue;
    }
    fields.push_back({m.field, *value * m.factor});
  }
  if (const vim::Node* status = summary->child("overallStatus")) {
    if (auto value = overall_status(status->text)) fields.push_back({"overall_status", *value});
  }
  return fields;
}

}  // namespace inventory
