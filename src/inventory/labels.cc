#include "inventory/labels.h"

#include <algorithm>
#include <utility>

namespace inventory {

SharedText SharedTexts::get(const std::string& text) {
  SharedText& shared = m_texts[text];
  if (!shared) shared = std::make_shared<const std::string>(text);
  return shared;
}

void set_tag(Labels& labels, SharedText key, SharedText value) {
  auto same = std::ranges::find_if(labels.tags, [&](const Tag& t) { return *t.key == *key; });
  if (same != labels.tags.end()) {
    same->value = std::move(value);
  } else {
    labels.tags.push_back({std::move(key), std::move(value)});
  }
}

void set_field(Labels& labels, std::string_view key, int64_t value) {
  auto same = std::ranges::find(labels.fields, key, &Field::key);
  if (same != labels.fields.end()) {
    same->value = value;
  } else {
    labels.fields.push_back({key, value});
  }
}

}  // namespace inventory
