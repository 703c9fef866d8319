#include "inventory/labels.h"

#include <algorithm>
#include <utility>

namespace inventory {

SharedText SharedTexts::get(const std::string& text) {
  SharedText& shared = m_texts[text];
  if (!shared) shared = std::make_shared<const std::string>(text);
  return shared;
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
  for (const Tag& tag : found->second.tags) set_tag(labels, tag.key, tag.value);
}

void set_tag(Labels& labels, SharedText key, SharedText value) {
  auto same = std::ranges::find_if(labels.tags, [&](const Tag& t) { return *t.key == *key; });
  if (same != labels.tags.end()) {
    same->value = std::move(value);
  } else {
    labels.tags.push_back({std::move(key), std::move(value)});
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
