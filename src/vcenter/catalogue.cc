#include "vcenter/catalogue.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "util/text.h"

namespace vcenter {
namespace {

// The name a configuration gives the counter: group.name.rollup.
std::string identifier_of(const vim::PerfCounterInfo& counter) {
  return counter.groupInfo_key + "." + counter.nameInfo_key + "." + counter.rollupType;
}

std::string description_key(const vim::Node& node, std::string_view name) {
  const vim::Node* description = node.child(name);
  return description ? std::string(description->child_text("key")) : std::string();
}

vim::Result<int32_t> parse_key(const vim::Node& counter) {
  const vim::Node* key = counter.child("key");
  if (!key) return vim::fail("PerfCounterInfo without key");
  auto value = util::parse_integer<int32_t>(key->text);
  if (!value) {
    return vim::fail("invalid counter key \"" + key->text + "\"");
  }
  return *value;
}

void file_one(std::vector<config::MetricGroup>& groups, const std::string& type,
              const config::MetricDef& def) {
  for (config::MetricGroup& group : groups) {
    if (group.ObjectType == type) {
      group.Metrics.push_back(def);
      return;
    }
  }
  groups.push_back(config::MetricGroup{type, {def}, {}});
}

}  // namespace

vim::Result<std::vector<vim::PerfCounterInfo>> decode_counters(const vim::Node& val) {
  std::vector<vim::PerfCounterInfo> counters;
  counters.reserve(val.children.size());
  for (const vim::Node& child : val.children) {
    if (child.name != "PerfCounterInfo") continue;
    vim::Result<int32_t> key = parse_key(child);
    if (!key) return std::unexpected(key.error());
    counters.push_back(vim::PerfCounterInfo{*key, description_key(child, "groupInfo"),
                                            description_key(child, "nameInfo"),
                                            std::string(child.child_text("rollupType"))});
  }
  return counters;
}

void file_counters(std::vector<config::MetricGroup>& groups,
                   const std::vector<config::Metric>& metrics,
                   const std::vector<vim::PerfCounterInfo>& catalogue) {
  // Every definition by the name it asks for, in file order, so that each catalogue entry
  // costs one lookup instead of a pass over the whole configuration.
  using Wanted = std::pair<const config::Metric*, const config::MetricDef*>;
  std::unordered_map<std::string_view, std::vector<Wanted>> wanted;
  for (const config::Metric& metric : metrics) {
    for (const config::MetricDef& def : metric.Definition) {
      wanted[def.Metric].emplace_back(&metric, &def);
    }
  }

  for (const vim::PerfCounterInfo& counter : catalogue) {
    auto found = wanted.find(identifier_of(counter));
    if (found == wanted.end()) continue;
    for (const auto& [metric, def] : found->second) {
      config::MetricDef resolved{def->Metric, def->Instances, counter.key};
      for (const std::string& type : metric->ObjectType) file_one(groups, type, resolved);
    }
  }
}

std::vector<std::string> missing_counters(const std::vector<config::Metric>& metrics,
                                          const std::vector<vim::PerfCounterInfo>& catalogue) {
  std::unordered_set<std::string> known;
  for (const vim::PerfCounterInfo& counter : catalogue) known.insert(identifier_of(counter));
  std::vector<std::string> missing;
  std::unordered_set<std::string_view> listed;
  for (const config::Metric& metric : metrics) {
    for (const config::MetricDef& def : metric.Definition) {
      if (!known.contains(def.Metric) && listed.insert(def.Metric).second) {
        missing.push_back(def.Metric);
      }
    }
  }
  return missing;
}

}  // namespace vcenter
