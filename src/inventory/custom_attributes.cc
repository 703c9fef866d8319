#include "inventory/custom_attributes.h"

#include <algorithm>
#include <string>

#include "inventory/retrieve.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "util/text.h"

namespace inventory {
std::string without_control_characters(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
  }
  return text;
}

std::optional<AttributeKeys> read_attribute_keys(vcenter::Session& session,
                                                 const std::vector<std::string>& names,
                                                 const util::Context& ctx) {
  AttributeKeys keys;
  const vim::Mor& manager = session.content().customFieldsManager;
  if (names.empty() || manager.empty()) return keys;
  const PropertyRequest request{.type = manager.type,
                                .paths = {"field"},
                                .objects = std::span(&manager, 1),
                                .kept_paths = {"CustomFieldDef.key", "CustomFieldDef.name"}};
  vim::Result<void> read =
      PropertyReader(session, ctx)
          .read(request, [&](vim::ObjectContent&& object) -> vim::Result<void> {
            const vim::DynamicProperty* field = object.prop("field");
            if (field == nullptr) return {};
            for (const vim::Node& definition : field->val.children) {
              std::string_view name = definition.child_text("name");
              if (std::ranges::find(names, name) == names.end()) continue;
              auto key = util::parse_integer<int32_t>(definition.child_text("key"));
              if (!key) {
                return vim::fail("custom attribute " + util::quote(name) + " has no numeric key");
              }
              keys[*key] = std::string(name);
            }
            return {};
          });
  if (!read) {
    report::log_failure(ctx.errlog, {report::kCannotGetCustomAttributes}, read.error().text);
    return std::nullopt;
  }
  return keys;
}

void add_attribute_tags(Labels& labels, const std::vector<CustomValue>& values,
                        const AttributeKeys& keys, SharedTags& shared) {
  for (const CustomValue& v : values) {
    auto key = keys.find(v.key);
    if (key == keys.end() || v.value.empty()) continue;
    set_tag(labels, shared.get(key->second, without_control_characters(v.value)));
  }
}

}  // namespace inventory
