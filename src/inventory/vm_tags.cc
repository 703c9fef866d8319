#include "inventory/vm_tags.h"

namespace inventory {

VmTags::Value TagValues::get(const std::string& text) {
  VmTags::Value& value = m_values[text];
  if (!value) value = std::make_shared<const std::string>(text);
  return value;
}

TagMap tag_map(const VmTags& tags) {
  TagMap map;
  if (tags.cluster) map["cluster"] = *tags.cluster;
  if (tags.datastore) map["datastore"] = *tags.datastore;
  if (tags.esx) map["esx"] = *tags.esx;
  return map;
}

MorMap<TagMap> tag_maps(const MorMap<VmTags>& table) {
  MorMap<TagMap> maps;
  maps.reserve(table.size());
  for (const auto& [ref, tags] : table) maps[ref] = tag_map(tags);
  return maps;
}

}  // namespace inventory
