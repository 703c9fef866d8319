#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "inventory/inventory.h"

namespace inventory {

// One shared copy of each distinct tag, for the labels of many objects (inventory.h).
class SharedTags {
 public:
  Tag get(std::string_view key, std::string_view value);

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  template <class T>
  using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;
  TextMap<TextMap<Tag>> m_tags;  // by key, then by value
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

// Sets `tag` on `labels`, replacing one of the same key it had: the last one given counts.
void set_tag(Labels& labels, Tag tag);
// Sets on `labels` the tags the run's `tables` hold for `object`, for the points of objects
// made apart from those tables: a cluster's or a datastore's vSphere tags. Tags set later
// replace them.
void add_table_tags(Labels& labels, const Tables& tables, const vim::Mor& object);
// The same for a field.
void set_field(Labels& labels, const char* key, int64_t value);

}  // namespace inventory
