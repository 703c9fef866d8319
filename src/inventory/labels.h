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

// Sets the tag `key` of `labels`, replacing a value it had: the last one given counts.
void set_tag(Labels& labels, SharedText key, SharedText value);
// The same for a field.
void set_field(Labels& labels, std::string_view key, int64_t value);

}  // namespace inventory
