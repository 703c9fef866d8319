#include "inventory/labels.h"

#include <algorithm>
#include <utility>

namespace inventory {

Tag SharedTags::get(std::string_view key, std::string_view value) {
  auto by_key = m_tags.find(key);
  if (by_key == m_tags.end()) by_key = m_tags.emplace(std::string(key), TextMap<Tag>()).first;
  auto found = by_key->second.find(value);
  if (found == by_key->second.end()) {
    auto tag = std::make_shared<const TagText>(TagText{std::string(key), std::string(value)});
    found = by_key->second.emplace(std::string(value), std::move(tag)).first;
  }
  return found->second;
}

Placed placed_of_type(const Inventory& inventory, std::string_view type) {
  Placed found;
  for (const PlacedObject& object : inventory.others) {
    if (object.ref.type != type) continue;
    found.refs.push_back(object.ref);
    found.datacenter_of.emplace(object.ref, object.datacenter);
  }
  return found;
}

std::string_view datacenter_name(const Inventory& inventory, const Placed& placed,
                                 const vim::Mor& object) {
  auto datacenter = placed.datacenter_of.find(object);
  if (datacenter == placed.datacenter_of.end() ||
      datacenter->second >= inventory.datacenters.size()) {
    return {};
  }
  auto name = inventory.tables.names.find(inventory.datacenters[datacenter->second]);
  return name == inventory.tables.names.end() ? std::string_view() : name->second;
}

void add_table_tags(Labels& labels, const Tables& tables, const vim::Mor& object) {
  auto found = tables.labels.find(object);
  if (found == tables.labels.end()) return;
  for (const Tag& tag : found->second.tags) set_tag(labels, tag);
}

void set_tag(Labels& labels, Tag tag) {
  auto same = std::ranges::find_if(labels.tags, [&](const Tag& t) { return t->key == tag->key; });
  if (same != labels.tags.end()) {
    *same = std::move(tag);
  } else {
    labels.tags.push_back(std::move(tag));
  }
}

void set_field(Labels& labels, const char* key, int64_t value) {
  auto same = std::ranges::find_if(labels.fields,
                                   [&](const Field& f) { return std::string_view(f.key) == key; });
  if (same != labels.fields.end()) {
    same->value = value;
  } else {
    labels.fields.push_back({key, value});
  }
}

}  // namespace inventory
