#include "inventory/discovery.h"

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "vim/dump.h"
#include "vim/object_types.h"

namespace inventory {
namespace {

// The failure line of this phase holds its text joined with the host name.
void report(const util::Context& ctx, std::string_view what, const vcenter::Target& target,
            const vim::Error& e) {
  report::log_failure(ctx.errlog, {std::string(what) + target.name()}, e.text);
}

// All properties of one object. An answer without the object gives an empty record.
vim::Result<vim::ObjectContent> read_all(vcenter::Session& session, const vim::Mor& ref) {
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(vim::PropertySpec{.type = ref.type, .all = true, .pathSet = {}});
  spec.objectSet.push_back(vim::ObjectSpec{.obj = ref, .skip = false});
  vim::ObjectContent record;
  bool filled = false;
  auto sent = session.client().RetrieveProperties(session.content().propertyCollector, spec,
                                                  [&](vim::ObjectContent&& object) {
                                                    // One object was asked for; should the server
                                                    // send more, the first one counts.
                                                    if (!filled) record = std::move(object);
                                                    filled = true;
                                                    return vim::Result<void>{};
                                                  });
  if (!sent) return std::unexpected(sent.error());
  return record;
}

std::vector<vim::Mor> refs_of(const vim::ObjectContent& object, std::string_view property) {
  std::vector<vim::Mor> refs;
  if (const vim::DynamicProperty* p = object.prop(property)) {
    refs.reserve(p->val.children.size());
    for (const vim::Node& n : p->val.children) refs.push_back(vim::Mor{n.ref_type, n.text});
  }
  return refs;
}

std::vector<std::string> object_types(const std::vector<config::MetricGroup>& groups,
                                      const DiscoveryOptions& options) {
  std::vector<std::string> types;
  types.reserve(groups.size() + 2);
  for (const config::MetricGroup& g : groups) types.push_back(g.ObjectType);
  types.push_back(vim::kClusterComputeResource);
  if (options.datastores) types.push_back(vim::kDatastore);
  return types;
}

// The members of one datacenter's view, or nothing (reported) when it cannot be had.
std::optional<std::vector<vim::Mor>> view_members(vcenter::Session& session,
                                                  const vim::Mor& view_manager,
                                                  const vim::Mor& datacenter,
                                                  const std::vector<std::string>& types,
                                                  const vcenter::Target& target,
                                                  const util::Context& ctx) {
  auto view = session.client().CreateContainerView(view_manager, datacenter, types, true);
  if (!view) {
    report(ctx, report::kCannotCreateView, target, view.error());
    return std::nullopt;
  }
  auto record = read_all(session, *view);
  if (!record) {
    report(ctx, report::kCannotGetView, target, record.error());
    return std::nullopt;
  }
  return refs_of(*record, "view");
}

// The VMs and hosts to query in the order listed, the clusters, and every object but VMs and
// hosts with its datacenter, `placed_in` for each of `mors`.
void classify(const std::vector<vim::Mor>& mors, const std::vector<size_t>& placed_in,
              Inventory& found) {
  for (size_t i = 0; i < mors.size(); ++i) {
    const vim::Mor& ref = mors[i];
    if (ref.type == vim::kVirtualMachine || ref.type == vim::kHostSystem) {
      found.entities.push_back(ref);
      continue;
    }
    if (ref.type == vim::kClusterComputeResource) found.cluster_refs.push_back(ref);
    found.others.push_back({ref, placed_in[i]});
  }
}

}  // namespace

std::optional<Inventory> discover(vcenter::Session& session, const vcenter::Target& target,
                                  const util::Context& ctx, const DiscoveryOptions& options) {
  const vim::ServiceContent& content = session.content();
  if (content.viewManager.empty()) {
    report(ctx, report::kCannotGetViewManager, target,
           vim::Error{"the server's service content names no view manager"});
    return std::nullopt;
  }
  auto view_manager = read_all(session, content.viewManager);
  if (!view_manager) {
    report(ctx, report::kCannotGetViewManager, target, view_manager.error());
    return std::nullopt;
  }
  auto root = read_all(session, content.rootFolder);
  if (!root) {
    report(ctx, report::kCannotGetRootFolder, target, root.error());
    return std::nullopt;
  }

  std::vector<vim::Mor> datacenters;
  for (vim::Mor& child : refs_of(*root, "childEntity")) {
    if (child.type == vim::kDatacenter) datacenters.push_back(std::move(child));
  }
  const std::vector<std::string> types = object_types(target.groups, options);
  std::vector<vim::Mor> mors;
  std::vector<size_t> placed_in;  // the datacenter of each of mors
  Inventory found;
  for (size_t dc = 0; dc < datacenters.size(); ++dc) {
    auto members = view_members(session, view_manager->obj, datacenters[dc], types, target, ctx);
    if (members) {
      mors.insert(mors.end(), members->begin(), members->end());
      placed_in.resize(mors.size(), dc);
    } else {
      ++found.skipped_datacenters;
    }
  }
  ctx.out.write(vim::dump(mors));
  classify(mors, placed_in, found);
  found.datacenters = std::move(datacenters);
  return found;
}

}  // namespace inventory
