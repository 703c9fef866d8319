#pragma once

// The labels of the inventory's tables as plain maps, for comparing them whole, and labels
// made from such maps.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inventory/inventory.h"

namespace testsupport {

inline inventory::TagMap tag_map(const inventory::Labels& labels) {
  inventory::TagMap map;
  for (const inventory::Tag& tag : labels.tags) map[tag->key] = tag->value;
  return map;
}

inline inventory::FieldMap field_map(const inventory::Labels& labels) {
  inventory::FieldMap map;
  for (const inventory::Field& field : labels.fields) map[std::string(field.key)] = field.value;
  return map;
}

// The tag maps of the objects of one type.
inline inventory::MorMap<inventory::TagMap> tag_maps(
    const inventory::MorMap<inventory::Labels>& table, std::string_view type) {
  inventory::MorMap<inventory::TagMap> maps;
  for (const auto& [ref, labels] : table) {
    if (ref.type == type) maps[ref] = tag_map(labels);
  }
  return maps;
}

// The field maps of the objects that have fields.
inline inventory::MorMap<inventory::FieldMap> field_maps(
    const inventory::MorMap<inventory::Labels>& table) {
  inventory::MorMap<inventory::FieldMap> maps;
  for (const auto& [ref, labels] : table) {
    if (!labels.fields.empty()) maps[ref] = field_map(labels);
  }
  return maps;
}

// Labels of these tags and fields; the field keys must outlive them, as literals do.
inline inventory::Labels labels(const std::vector<std::pair<std::string, std::string>>& tags,
                                const std::vector<std::pair<const char*, int64_t>>& fields = {}) {
  inventory::Labels out;
  for (const auto& [key, value] : tags) {
    out.tags.push_back(std::make_shared<const inventory::TagText>(inventory::TagText{key, value}));
  }
  for (const auto& [key, value] : fields) out.fields.push_back({key, value});
  return out;
}

}  // namespace testsupport
