#include "inventory/tag_tables.h"

#include <utility>

#include "inventory/cluster_fields.h"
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
  std::vector<vim::Mor> vms;    // the keys of its HA entries, in order
  std::vector<vim::Mor> hosts;  // with ClusterFromHost
  std::vector<Field> fields;    // of its summary, with ClusterMetrics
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

// What the cluster request asks for beyond the HA entries.
struct ClusterAsk {
  bool keep_configuration = false;  // the whole configuration, for the debug walk
  bool ha = true;                   // the HA entries' keys
  bool hosts = false;               // the hosts of each cluster
  bool summary = false;             // the summary's fields
};

std::vector<std::string> cluster_paths(const ClusterAsk& ask) {
  std::vector<std::string> paths = {"name"};
  if (ask.ha || ask.keep_configuration) paths.emplace_back("configuration");
  if (ask.hosts) paths.emplace_back("host");
  if (ask.summary) paths.emplace_back("summary");
  return paths;
}

// Debugging dumps the whole configuration; otherwise only the parts used are read: the HA
// entries' keys, the hosts' references, the summary's members.
std::vector<std::string> cluster_kept_paths(const ClusterAsk& ask) {
  if (ask.keep_configuration) return {};
  std::vector<std::string> kept = {"dasVmConfig.key", "ManagedObjectReference"};
  if (ask.summary) {
    const std::vector<std::string>& summary = cluster_summary_paths();
    kept.insert(kept.end(), summary.begin(), summary.end());
  }
  return kept;
}

// Sent again without clusters that vanished, which go into the reader's vanished().
vim::Result<std::vector<ClusterRecord>> read_clusters(PropertyReader& reader,
                                                      const std::vector<vim::Mor>& refs,
                                                      const ClusterAsk& ask) {
  std::vector<ClusterRecord> clusters;
  clusters.reserve(refs.size());
  const PropertyRequest request{.type = vim::kClusterComputeResource,
                                .paths = cluster_paths(ask),
                                .objects = refs,
                                .kept_paths = cluster_kept_paths(ask)};
  auto sent = reader.read_present(request, [&](vim::ObjectContent&& object) -> vim::Result<void> {
    ClusterRecord c;
    c.ref = std::move(object.obj);
    if (vim::DynamicProperty* p = object.prop("name")) c.name = std::move(p->val.text);
    if (vim::DynamicProperty* p = object.prop("configuration")) {
      c.vms = das_vms(p->val);
      if (ask.keep_configuration) c.configuration = std::move(p->val);
    }
    if (vim::DynamicProperty* p = object.prop("host")) {
      for (const vim::Node& n : p->val.children) c.hosts.push_back({n.ref_type, n.text});
    }
    if (vim::DynamicProperty* p = object.prop("summary")) c.fields = cluster_fields(&p->val);
    clusters.push_back(std::move(c));
    return {};
  });
  if (!sent) return std::unexpected(sent.error());
  return clusters;
}

// The cluster records, with the cluster walk of -debug. No request for no clusters. A failure
// is written as the error text alone to ctx.out and gives nothing.
std::optional<std::vector<ClusterRecord>> read_cluster_records(
    PropertyReader& reader, const std::vector<vim::Mor>& cluster_refs, const util::Context& ctx,
    ClusterAsk ask) {
  if (cluster_refs.empty()) return std::vector<ClusterRecord>{};
  if (ctx.debug) ctx.stdlog.log({report::kGoingInsideClusters});
  ask.keep_configuration = ctx.debug;
  auto clusters = read_clusters(reader, cluster_refs, ask);
  if (!clusters) {
    report::write_bare_failure(ctx.out, clusters.error().text);
    return std::nullopt;
  }
  if (!ctx.debug) return std::move(*clusters);
  for (const ClusterRecord& c : *clusters) {
    std::vector<const vim::Node*> entries = das_vm_config(c.configuration);
    ctx.stdlog.log({report::kClusterNameHeading});
    ctx.stdlog.log({c.name});
    ctx.stdlog.log({report::kClusterObjectsHeading});
    ctx.out.write(vim::dump(as_node(c)));
    ctx.out.write(vim::dump(c.configuration));
    std::vector<vim::Node> list;  // grown one by one, as the dump shows its capacity
    for (const vim::Node* entry : entries) list.push_back(*entry);
    ctx.out.write(vim::dump("ClusterDasVmConfigInfo", list));
    for (const vim::Mor& vm : c.vms) {
      ctx.stdlog.log({report::kVmIdHeading});
      ctx.stdlog.log({vm.value});
    }
  }
  return std::move(*clusters);
}

// The cluster name of each VM from the HA entries (a later cluster wins), or with
// `from_host` of each host from the clusters' host lists.
MorMap<std::string> clusters_of(const std::vector<ClusterRecord>& clusters, bool from_host) {
  MorMap<std::string> out;
  for (const ClusterRecord& c : clusters) {
    for (const vim::Mor& member : from_host ? c.hosts : c.vms) out[member] = c.name;
  }
  return out;
}

}  // namespace

std::optional<MorMap<std::string>> read_vm_clusters(vcenter::Session& session,
                                                    const std::vector<vim::Mor>& cluster_refs,
                                                    const util::Context& ctx) {
  PropertyReader reader(session, ctx);
  auto clusters = read_cluster_records(reader, cluster_refs, ctx, {});
  if (!clusters) return std::nullopt;
  return clusters_of(*clusters, false);
}

bool build_tag_tables(vcenter::Session& session, const util::Context& ctx, Inventory& inventory,
                      const LabelOptions& options) {
  std::optional<AttributeKeys> attributes =
      read_attribute_keys(session, options.custom_attributes, ctx);
  // Reported; the points go without the attributes rather than not at all.
  if (!attributes) {
    ++inventory.label_reads_failed;
    attributes.emplace();
  }
  std::optional<Summaries> summaries =
      read_summaries(session, inventory.entities, ctx, !attributes->empty(), options.state_fields);
  if (!summaries) return false;
  // Later requests would only find them gone again.
  if (!summaries->vanished.empty()) {
    inventory.entities = without(inventory.entities, summaries->vanished);
  }
  const ClusterAsk ask{.keep_configuration = false,
                       .ha = !options.cluster_from_host,
                       .hosts = options.cluster_from_host,
                       .summary = options.cluster_summaries};
  PropertyReader reader(session, ctx);
  std::optional<std::vector<ClusterRecord>> records =
      read_cluster_records(reader, inventory.cluster_refs, ctx, ask);
  if (!records) return false;
  if (!reader.vanished().empty()) {
    inventory.cluster_refs = without(inventory.cluster_refs, reader.vanished());
  }
  // A VM's cluster by the VM, or with ClusterFromHost by its host.
  const MorMap<std::string> clusters = clusters_of(*records, options.cluster_from_host);
  auto cluster_of = [&](const vim::Mor& member) -> const std::string* {
    auto found = clusters.find(member);
    return found == clusters.end() || found->second.empty() ? nullptr : &found->second;
  };

  Tables& t = inventory.tables;
  SharedTags tags;
  t.labels.reserve(summaries->vms.size() + summaries->hosts.size());
  // A record given twice keeps its last labels only.
  MorMap<const std::string*> host_names;  // for the VMs' esx tags
  for (HostRecord& h : summaries->hosts) {
    host_names[h.ref] = &h.name;
    Labels labels;
    set_tag(labels, tags.get("name", h.name));
    if (options.cluster_from_host) {
      if (const std::string* cluster = cluster_of(h.ref)) {
        set_tag(labels, tags.get("cluster", *cluster));
      }
    }
    labels.fields.reserve(1 + h.state_fields.count);
    // A host without a thread count gets no field rather than a made-up number.
    if (h.numCpuThreads) set_field(labels, kCpuCorecountTotal, *h.numCpuThreads);
    for (const Field& f : h.state_fields.view()) set_field(labels, f.key, f.value);
    add_attribute_tags(labels, h.custom_values, *attributes, tags);
    t.labels[h.ref] = std::move(labels);
  }
  for (VmRecord& vm : summaries->vms) {
    Labels labels;
    labels.tags.reserve(3);
    if (const std::string* cluster = cluster_of(options.cluster_from_host ? vm.host : vm.ref)) {
      set_tag(labels, tags.get("cluster", *cluster));
    }
    set_tag(labels, tags.get("datastore", datastore_of(vm.config_text)));
    auto host = host_names.find(vm.host);
    set_tag(labels, tags.get("esx", host != host_names.end() ? *host->second : std::string()));
    labels.fields.assign(vm.state_fields.view().begin(), vm.state_fields.view().end());
    add_attribute_tags(labels, vm.custom_values, *attributes, tags);
    t.labels[vm.ref] = std::move(labels);
  }
  if (options.cluster_summaries) {
    inventory.clusters.reserve(records->size());
    for (ClusterRecord& c : *records) {
      inventory.clusters.push_back({.ref = c.ref,
                                    .name = std::move(c.name),
                                    .labels = {.tags = {}, .fields = std::move(c.fields)}});
    }
  }
  return true;
}

}  // namespace inventory
