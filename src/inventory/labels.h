#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "inventory/inventory.h"

namespace inventory {

// One shared copy of each distinct text, for the tags of many objects (inventory.h).
class SharedTexts {
 public:
  SharedText get(const std::string& text);

 private:
  std::unordered_map<std::string, SharedText> m_texts;
};

// The objects of `type` among those discovery placed in a datacenter (Inventory::others), in
// order, and the index of each one's datacenter.
struct Placed {
  std::vector<vim::Mor> refs;
  MorMap<size_t> datacenter_of;
};
Placed placed_of_type(const Inventory& inventory, std::string_view type);

// The name of the datacenter `object` of `placed` is in, as the names request gave it; empty
// when it is not known.
std::string_view datacenter_name(const Inventory& inventory, const Placed& placed,
                                 const vim::Mor& object);

// Sets the tag `key` of `labels`, replacing a value it had: the last one given counts.
void set_tag(Labels& labels, SharedText key, SharedText value);
// Sets on `labels` the tags the run's `tables` hold for `object`, for the points of objects
// made apart from those tables: a cluster's or a datastore's vSphere tags. Tags set later
// replace them.
void add_table_tags(Labels& labels, const Tables& tables, const vim::Mor& object);
// The same for a field.
void set_field(Labels& labels, const char* key, int64_t value);

}  // namespace inventory
