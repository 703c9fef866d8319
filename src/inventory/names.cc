#include "inventory/inventory.h"
#include "inventory/retrieve.h"

namespace inventory {

bool fetch_names(vcenter::Session& session, const Discovery& found, const config::VCenter& vc,
                 const util::Context& ctx, Tables& tables) {
  MorMap<std::string> names;
  names.reserve(found.new_mors.size());
  // Sent even for an empty list: the answer is then simply empty.
  auto sent = read_paths(session, "ManagedEntity", {"name"}, found.new_mors,
                         [&](vim::ObjectContent&& object) -> vim::Result<void> {
                           const vim::DynamicProperty* p = object.prop("name");
                           names[std::move(object.obj)] = p ? p->val.text : std::string();
                           return {};
                         });
  if (!sent) {
    ctx.errlog.log({"Could not retrieve object names from vcenter: " + vc.Hostname});
    ctx.errlog.log({"Error: ", sent.error().text});
    return false;
  }
  tables.morToName = std::move(names);
  return true;
}

}  // namespace inventory
