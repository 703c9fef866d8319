#include "inventory/names.h"

#include "inventory/retrieve.h"
#include "inventory/vanished.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "vim/object_types.h"

namespace inventory {

vim::Result<MorMap<std::string>> read_names(PropertyReader& reader,
                                            std::span<const vim::Mor> objects) {
  MorMap<std::string> names;
  names.reserve(objects.size());
  auto sent =
      reader.read_present({.type = vim::kManagedEntity, .paths = {"name"}, .objects = objects},
                          [&](vim::ObjectContent&& object) -> vim::Result<void> {
                            const vim::DynamicProperty* p = object.prop("name");
                            names[std::move(object.obj)] = p ? p->val.text : std::string();
                            return {};
                          });
  if (!sent) return std::unexpected(sent.error());
  return names;
}

bool fetch_names(vcenter::Session& session, const vcenter::Target& target, const util::Context& ctx,
                 Inventory& inventory, bool with_datacenters) {
  PropertyReader reader(session, ctx);
  // Sent even for an empty list: the answer is then simply empty.
  // The datacenters, when asked for, go at the end.
  std::vector<vim::Mor> and_datacenters;
  if (with_datacenters) {
    and_datacenters = inventory.entities;
    and_datacenters.insert(and_datacenters.end(), inventory.datacenters.begin(),
                           inventory.datacenters.end());
  }
  auto names = read_names(reader, with_datacenters ? and_datacenters : inventory.entities);
  if (!names) {
    report::log_failure(ctx.errlog, {report::kCannotGetNames + target.name()}, names.error().text);
    return false;
  }
  // The performance query would only find them gone again.
  if (!reader.vanished().empty()) {
    inventory.entities = without(inventory.entities, reader.vanished());
  }
  inventory.tables.names = std::move(*names);
  return true;
}

}  // namespace inventory
