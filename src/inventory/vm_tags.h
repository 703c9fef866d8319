#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "inventory/inventory.h"

namespace inventory {

// One shared copy of each distinct tag value: a cluster's or a host's name labels every VM in
// it, and tens of thousands of copies would be a large part of a run's memory.
class TagValues {
 public:
  VmTags::Value get(const std::string& text);

 private:
  std::unordered_map<std::string, VmTags::Value> m_values;
};

// The tags as a map from key to value, in key order, as points carry them.
TagMap tag_map(const VmTags& tags);
MorMap<TagMap> tag_maps(const MorMap<VmTags>& table);

}  // namespace inventory
