#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

namespace inventory {

// The cluster of each VM from the clusters' HA settings (a later cluster wins), with the
// cluster walk of -debug. No request for no clusters. A failure is written as the error text
// alone to ctx.out and gives nothing.
std::optional<MorMap<std::string>> read_vm_clusters(vcenter::Session& session,
                                                    const std::vector<vim::Mor>& cluster_refs,
                                                    const util::Context& ctx);

struct LabelOptions {
  std::vector<std::string> custom_attributes;  // their names
  bool state_fields = false;                   // the VMs' and hosts' state as fields (states.h)
  bool cluster_from_host = false;  // a VM's cluster is its host's, and hosts are tagged with it
  bool cluster_summaries = false;  // each cluster's summary into inventory.clusters
};

// The labels of `inventory.tables`, from the summaries of its VMs and hosts and the clusters' HA
// entries (or, with cluster_from_host, the clusters' hosts); with custom attributes their tags,
// the definitions read first (when they cannot be read, which is reported and counted in
// `label_reads_failed`, the labels go without attributes); a cluster that vanished leaves
// inventory.cluster_refs. False (reported) when another request fails.
bool build_tag_tables(vcenter::Session& session, const util::Context& ctx, Inventory& inventory,
                      const LabelOptions& options = {});

}  // namespace inventory
