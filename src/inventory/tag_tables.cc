#include "inventory/tag_tables.h"

#include <utility>

#include "inventory/custom_attributes.h"
#include "inventory/datastore.h"
#include "inventory/labels.h"
#include "inventory/retrieve.h"
#include "inventory/summaries.h"
#include "inventory/vanished.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "vim/dump.h"
#include "vim/object_types.h"

namespace inventory {
namespace {

constexpr char kCpuCorecountTotal[] = "cpu_corecount_total";

// What the cluster request gives for one cluster.
struct ClusterRecord {
  vim::Mor ref;
  std::string name;
  std::vector<vim::Mor> vms;  // the keys of its HA entries, in order
  // Kept for the debug dumps only: for a large inventory the HA entries of all clusters make a
  // tree of tens of megabytes.
  vim::Node configuration;
};

vim::Node as_node(const ClusterRecord& c) {
  vim::Node record{
      .name = {}, .type = vim::kClusterComputeResource, .text = {}, .ref_type = {}, .children = {}};
  record.children.push_back(vim::Node{
      .name = "ref", .type = {}, .text = c.ref.value, .ref_type = c.ref.type, .children = {}});
  record.children.push_back(
      vim::Node{.name = "name", .type = "string", .text = c.name, .ref_type = {}, .children = {}});
  vim::Node configuration = c.configuration;
  configuration.name = "configuration";
  record.children.push_back(std::move(configuration));
  return record;
}

// The HA entries of a cluster configuration, in order, left where they are: a cluster lists
// every VM.
std::vector<const vim::Node*> das_vm_config(const vim::Node& configuration) {
  std::vector<const vim::Node*> entries;
  for (const vim::Node& n : configuration.children) {
    if (n.name == "dasVmConfig") entries.push_back(&n);
  }
  return entries;
}

// The VMs of those entries that have a key.
std::vector<vim::Mor> das_vms(const vim::Node& configuration) {
  std::vector<vim::Mor> vms;
  for (const vim::Node* entry : das_vm_config(configuration)) {
    if (const vim::Node* key = entry->child("key")) vms.push_back({key->ref_type, key->text});
  }
  return vms;
}

vim::Result<std::vector<ClusterRecord>> read_clusters(PropertyReader& reader,
                                                      const std::vector<vim::Mor>& refs,
                                                      bool keep_configuration) {
  std::vector<ClusterRecord> clusters;
  clusters.reserve(refs.size());
  const PropertyRequest request{.type = vim::kClusterComputeResource,
                                .paths = {"name", "configuration"},
                                .objects = refs,
                                // Debugging dumps the whole configuration; otherwise its HA
                                // entries' keys are all that is read.
                                .kept_paths = keep_configuration
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"dasVmConfig.key"}};
  auto sent = reader.read(request, [&](vim::ObjectContent&& object) -> vim::Result<void> {
    ClusterRecord c;
    c.ref = std::move(object.obj);
    if (vim::DynamicProperty* p = object.prop("name")) c.name = std::move(p->val.text);
    if (vim::DynamicProperty* p = object.prop("configuration")) {
      c.vms = das_vms(p->val);
      if (keep_configuration) c.configuration = std::move(p->val);
    }
    clusters.push_back(std::move(c));
    return {};
  });
  if (!sent) return std::unexpected(sent.error());
  return clusters;
}

}  // namespace

std::optional<MorMap<std::string>> read_vm_clusters(vcenter::Session& session,
                                                    const std::vector<vim::Mor>& cluster_refs,
                                                    const util::Context& ctx) {
  MorMap<std::string> out;
  if (cluster_refs.empty()) return out;
  if (ctx.debug) ctx.stdlog.log({report::kGoingInsideClusters});
  PropertyReader reader(session, ctx);
  auto clusters = read_clusters(reader, cluster_refs, ctx.debug);
  if (!clusters) {
    report::write_bare_failure(ctx.out, clusters.error().text);
    return std::nullopt;
  }
  for (const ClusterRecord& c : *clusters) {
    if (ctx.debug) {
      std::vector<const vim::Node*> entries = das_vm_config(c.configuration);
      ctx.stdlog.log({report::kClusterNameHeading});
      ctx.stdlog.log({c.name});
      ctx.stdlog.log({report::kClusterObjectsHeading});
      ctx.out.write(vim::dump(as_node(c)));
      ctx.out.write(vim::dump(c.configuration));
      std::vector<vim::Node> list;  // grown one by one, as the dump shows its capacity
      for (const vim::Node* entry : entries) list.push_back(*entry);
      ctx.out.write(vim::dump("ClusterDasVmConfigInfo", list));
    }
    for (const vim::Mor& vm : c.vms) {
      if (ctx.debug) {
        ctx.stdlog.log({report::kVmIdHeading});
        ctx.stdlog.log({vm.value});
      }
      out[vm] = c.name;
    }
  }
  return out;
}

bool build_tag_tables(vcenter::Session& session, const util::Context& ctx, Inventory& inventory,
                      const std::vector<std::string>& custom_attributes) {
  std::optional<AttributeKeys> attributes = read_attribute_keys(session, custom_attributes, ctx);
  // Reported; the points go without the attributes rather than not at all.
  if (!attributes) {
    ++inventory.label_reads_failed;
    attributes.emplace();
  }
  std::optional<Summaries> summaries =
      read_summaries(session, inventory.entities, ctx, !attributes->empty());
  if (!summaries) return false;
  // Later requests would only find them gone again.
  if (!summaries->vanished.empty()) {
    inventory.entities = without(inventory.entities, summaries->vanished);
  }
  std::optional<MorMap<std::string>> clusters =
      read_vm_clusters(session, inventory.cluster_refs, ctx);
  if (!clusters) return false;

  Tables& t = inventory.tables;
  SharedTexts texts;
  const SharedText name_key = texts.get("name"), cluster_key = texts.get("cluster"),
                   datastore_key = texts.get("datastore"), esx_key = texts.get("esx");
  t.labels.reserve(summaries->vms.size() + summaries->hosts.size());
  // A record given twice keeps its last labels only.
  MorMap<const std::string*> host_names;  // for the VMs' esx tags
  for (const HostRecord& h : summaries->hosts) {
    host_names[h.ref] = &h.name;
    Labels labels;
    set_tag(labels, name_key, texts.get(h.name));
    // A host without a thread count gets no field rather than a made-up number.
    if (h.numCpuThreads) set_field(labels, kCpuCorecountTotal, *h.numCpuThreads);
    add_attribute_tags(labels, h.custom_values, *attributes, texts);
    t.labels[h.ref] = std::move(labels);
  }
  for (const VmRecord& vm : summaries->vms) {
    Labels labels;
    labels.tags.reserve(3);
    auto cluster = clusters->find(vm.ref);
    if (cluster != clusters->end() && !cluster->second.empty()) {
      set_tag(labels, cluster_key, texts.get(cluster->second));
    }
    set_tag(labels, datastore_key, texts.get(datastore_of(vm.config_text)));
    auto host = host_names.find(vm.host);
    set_tag(labels, esx_key, host != host_names.end() ? texts.get(*host->second) : texts.get(""));
    add_attribute_tags(labels, vm.custom_values, *attributes, texts);
    t.labels[vm.ref] = std::move(labels);
  }
  return true;
}

}  // namespace inventory
