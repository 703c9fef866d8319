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

// The labels of `inventory.tables`, from the summaries of its VMs and hosts and the clusters' HA
// entries; with `custom_attributes` (names), their attribute tags, the definitions read first
// (when they cannot be read, which is reported and counted in `label_reads_failed`, the labels go
// without attributes). False (reported) when another request fails.
bool build_tag_tables(vcenter::Session& session, const util::Context& ctx, Inventory& inventory,
                      const std::vector<std::string>& custom_attributes = {});

}  // namespace inventory
