#include "collect/run.h"

#include <malloc.h>

#include <chrono>
#include <optional>

#include "collect/cluster_points.h"
#include "collect/datastore_points.h"
#include "collect/historical.h"
#include "collect/perf_query.h"
#include "collect/phase_timer.h"
#include "collect/query.h"
#include "collect/run_context.h"
#include "collect/state_points.h"
#include "collect/write.h"
#include "inventory/discovery.h"
#include "inventory/inventory.h"
#include "inventory/names.h"
#include "inventory/tag_tables.h"
#include "inventory/vsphere_tags.h"
#include "report/log_texts.h"
#include "vim/object_types.h"

namespace collect {
namespace {

void count_objects(const std::vector<vim::Mor>& objects, PassFigures& figures) {
  for (const vim::Mor& object : objects) {
    if (object.type == vim::kVirtualMachine) ++figures.vms;
    if (object.type == vim::kHostSystem) ++figures.hosts;
  }
}

}  // namespace

void run(const vcenter::Target& target, const config::Configuration& cfg, influx::Writer* influx,
         const util::Context& ctx, const vcenter::ClientFactory& factory, const Clock& now,
         PassFigures& figures, const vcenter::RestFactory& rest) {
  ctx.stdlog.log({report::kSettingUp, target.name()});
  // Made before the timer, so that it ends after it: the logout is no part of any phase.
  std::optional<vcenter::Session> session;
  PhaseTimer phase(figures.discovery_ms);
  session = vcenter::connect(target.login, ctx, factory);
  if (!session) return;
  std::optional<inventory::Inventory> found =
      inventory::discover(*session, target, ctx, {.datastores = cfg.DatastoreMetrics});
  if (!found) return;
  count_objects(found->entities, figures);
  figures.skipped_datacenters = found->skipped_datacenters;

  phase.next(figures.names_ms);
  const inventory::LabelOptions labels{.custom_attributes = cfg.CustomAttributes,
                                       .state_fields = cfg.StateFields,
                                       .cluster_from_host = cfg.ClusterFromHost,
                                       .cluster_summaries = cfg.ClusterMetrics};
  if (!inventory::build_tag_tables(*session, ctx, *found, labels)) return;
  // Without them the points still go, in other series for this minute: better than none.
  if (!inventory::read_vsphere_tags(target.login, cfg.TagCategories, rest, ctx, found->tables)) {
    ++found->label_reads_failed;
  }
  figures.label_reads_failed = found->label_reads_failed;
  // Datastore and cluster points name their datacenters.
  if (!inventory::fetch_names(*session, target, ctx, *found,
                              cfg.DatastoreMetrics || cfg.ClusterMetrics)) {
    return;
  }

  // The inventory's answers, freed, leave whole pages scattered through the heap that glibc
  // keeps: handed back before the points are read, so that they do not stay resident beside the
  // batch (8 MiB of peak RSS at 40,000 VMs).
  malloc_trim(0);
  phase.next(figures.query_ms);
  const Window window = make_window(now(), cfg.Interval);
  figures.window = window;
  const Clock aligned = [at = aligned_time(window, cfg.Interval)] {
    return std::chrono::system_clock::time_point(at);
  };
  // The writer's own kind of batch: one that sends compressed holds its lines packed.
  influx::Batch batch = influx != nullptr ? influx->new_batch() : influx::Batch();
  const RunContext point_run{.session = *session,
                             .inventory = *found,
                             .target = target,
                             .cfg = cfg,
                             .ctx = ctx,
                             .figures = figures,
                             .window = window,
                             .point_time = cfg.AlignTimestamps ? aligned : now,
                             .batch = batch};
  // The point sources, each adding to the batch in turn.
  std::vector<const inventory::Labels*> answered;
  if (!query_points(point_run, cfg.StateFields ? &answered : nullptr)) return;
  if (cfg.StateFields) add_state_points(point_run, std::move(answered));
  add_historical_points(point_run);
  if (cfg.DatastoreMetrics) add_datastore_points(point_run);
  if (cfg.ClusterMetrics) add_cluster_points(point_run);
  figures.points = static_cast<int64_t>(batch.size());

  phase.next(figures.write_ms);
  figures.written = write_batch(batch, influx, ctx);
}

void run(const vcenter::Target& target, const config::Configuration& cfg, influx::Writer* influx,
         const util::Context& ctx, const vcenter::ClientFactory& factory, PassFigures& figures,
         const vcenter::RestFactory& rest) {
  run(
      target, cfg, influx, ctx, factory, [] { return std::chrono::system_clock::now(); }, figures,
      rest);
}

}  // namespace collect
