#include "inventory/inventory.h"
#include "inventory/retrieve.h"
#include "inventory/summaries.h"
#include "util/dump.h"

namespace inventory {
namespace {

void report(const util::Context& ctx, const std::string& what, const config::VCenter& vc,
            const vim::Error& e) {
  ctx.errlog.log({what + vc.Hostname});
  ctx.errlog.log({"Error: ", e.text});
}

std::vector<vim::Mor> refs_of(const vim::ObjectContent& object, std::string_view property) {
  std::vector<vim::Mor> refs;
  if (const vim::DynamicProperty* p = object.prop(property)) {
    refs.reserve(p->val.children.size());
    for (const vim::Node& n : p->val.children) refs.push_back(vim::Mor{n.ref_type, n.text});
  }
  return refs;
}

std::vector<std::string> object_types(const config::VCenter& vc) {
  std::vector<std::string> types;
  types.reserve(vc.MetricGroups.size() + 1);
  for (const config::MetricGroup& g : vc.MetricGroups) types.push_back(g.ObjectType);
  types.push_back("ClusterComputeResource");
  return types;
}

// The members of one datacenter's view, or nothing (reported) when it cannot be had.
std::optional<std::vector<vim::Mor>> view_members(
    vcenter::Session& session, const vim::Mor& view_manager, const vim::Mor& datacenter,
    const std::vector<std::string>& types, const config::VCenter& vc, const util::Context& ctx) {
  auto view = session.client().CreateContainerView(view_manager, datacenter, types, true);
  if (!view) {
    report(ctx, "Could not create container view from vcenter: ", vc, view.error());
    return std::nullopt;
  }
  auto record = read_all(session, *view);
  if (!record) {
    report(ctx, "Could not get container view from vcenter: ", vc, record.error());
    return std::nullopt;
  }
  return refs_of(*record, "view");
}

void classify(Discovery& found) {
  for (const vim::Mor& ref : found.mors) {
    if (ref.type == "VirtualMachine") {
      found.vm_refs.push_back(ref);
      found.new_mors.push_back(ref);
    } else if (ref.type == "HostSystem") {
      found.host_refs.push_back(ref);
      found.new_mors.push_back(ref);
    } else if (ref.type == "ClusterComputeResource") {
      found.cluster_refs.push_back(ref);
    }
  }
}

}  // namespace

std::optional<vcenter::Session> open_run(const config::VCenter& vc, const util::Context& ctx,
                                         const vcenter::ClientFactory& factory) {
  ctx.stdlog.log({"Setting up query inventory of vcenter: ", vc.Hostname});
  auto session = vcenter::Connect(vc, ctx, factory);
  if (!session) {
    ctx.errlog.log({"Could not connect to vcenter: ", vc.Hostname});
    ctx.errlog.log({"Error: ", session.error().text});
    return std::nullopt;
  }
  return std::move(*session);
}

std::optional<std::pair<Discovery, Summaries>> discover(vcenter::Session& session,
                                                        const config::VCenter& vc,
                                                        const util::Context& ctx) {
  const vim::ServiceContent& content = session.content();
  if (content.viewManager.empty()) {
    report(
        ctx, "Could not get view manager from vcenter: ", vc,
        vim::Error{vim::Error::Kind::decode, "the server's service content names no view manager"});
    return std::nullopt;
  }
  auto view_manager = read_all(session, content.viewManager);
  if (!view_manager) {
    report(ctx, "Could not get view manager from vcenter: ", vc, view_manager.error());
    return std::nullopt;
  }
  auto root = read_all(session, content.rootFolder);
  if (!root) {
    report(ctx, "Could not get root folder from vcenter: ", vc, root.error());
    return std::nullopt;
  }

  Discovery found;
  for (vim::Mor& child : refs_of(*root, "childEntity")) {
    if (child.type == "Datacenter") found.datacenters.push_back(std::move(child));
  }
  found.objectTypes = object_types(vc);
  for (const vim::Mor& dc : found.datacenters) {
    auto members = view_members(session, view_manager->obj, dc, found.objectTypes, vc, ctx);
    if (members) found.mors.insert(found.mors.end(), members->begin(), members->end());
  }
  ctx.out.write(util::dump(found.mors));
  classify(found);

  auto summaries = read_summaries(session, found, ctx);
  if (!summaries) return std::nullopt;
  return std::pair{std::move(found), std::move(*summaries)};
}

}  // namespace inventory
