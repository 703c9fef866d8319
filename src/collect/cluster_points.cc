#include "collect/cluster_points.h"

#include <string>
#include <vector>

#include "inventory/labels.h"
#include "vim/object_types.h"

namespace collect {

void add_cluster_points(const RunContext& run) {
  const inventory::Inventory& inventory = run.inventory;
  ObjectPoints points(run.target.name(), run.cfg.Domain, run.point_time, run.cfg.ObjectIdTag);
  inventory::SharedTags tags;
  std::vector<std::string> refused;
  const inventory::Placed placed =
      inventory::placed_of_type(inventory, vim::kClusterComputeResource);
  for (const inventory::ClusterSummary& cluster : inventory.clusters) {
    if (cluster.labels.fields.empty()) continue;
    inventory::Labels labels = cluster.labels;
    // Its vSphere tags first: the tags below are the collector's own.
    inventory::add_table_tags(labels, inventory.tables, cluster.ref);
    inventory::set_tag(
        labels, tags.get("datacenter", inventory::datacenter_name(inventory, placed, cluster.ref)));
    inventory::set_tag(labels, tags.get("cluster", cluster.name));
    points.add("clustercomputeresource", cluster.ref, cluster.name, labels, run.batch, refused);
  }
  for (const std::string& text : refused) run.ctx.errlog.log({text});
}

}  // namespace collect
