#include "collect/run.h"

#include <chrono>
#include <optional>

#include "collect/query.h"
#include "collect/write.h"
#include "inventory/discovery.h"
#include "inventory/inventory.h"
#include "inventory/names.h"
#include "inventory/tag_tables.h"
#include "util/log_texts.h"

namespace collect {
namespace {

// No session after a failed Connect. Connect has reported the failure; the pair is written once
// more (see util/log_texts.h).
std::optional<vcenter::Session> open_session(const config::VCenter& vc, const util::Context& ctx,
                                             const vcenter::ClientFactory& factory) {
  auto session = vcenter::Connect(vc, ctx, factory);
  if (!session) {
    util::log_failure(ctx.errlog, {util::kCannotConnect, vc.Hostname}, session.error().text);
    return std::nullopt;
  }
  return std::move(*session);
}

void count_objects(const std::vector<vim::Mor>& objects, PassFigures& figures) {
  for (const vim::Mor& object : objects) {
    if (object.type == "VirtualMachine") ++figures.vms;
    if (object.type == "HostSystem") ++figures.hosts;
  }
}

}  // namespace

void run(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
         const util::Context& ctx, const vcenter::ClientFactory& factory, const Clock& now,
         PassFigures& figures) {
  ctx.stdlog.log({util::kSettingUp, vc.Hostname});
  Stopwatch watch;
  std::optional<vcenter::Session> session = open_session(vc, ctx, factory);
  if (!session) {
    figures.discovery_ms = watch.lap_ms();
    return;
  }
  std::optional<inventory::Inventory> found = inventory::discover(*session, vc, ctx);
  figures.discovery_ms = watch.lap_ms();
  if (found) count_objects(found->entities, figures);
  bool named = found && inventory::build_tag_tables(*session, ctx, *found) &&
               inventory::fetch_names(*session, vc, ctx, *found);
  figures.names_ms = watch.lap_ms();
  if (named) {
    std::optional<influx::Batch> batch =
        query_points(*session, *found, vc, cfg, ctx, now, figures.series);
    figures.query_ms = watch.lap_ms();
    if (batch) {
      figures.points = static_cast<int64_t>(batch->size());
      figures.written = write_batch(*batch, influx, ctx);
      figures.write_ms = watch.lap_ms();
    }
  }
  // Whatever way the run went, ending the session is its last act.
  session->logout();
}

void run(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
         const util::Context& ctx, const vcenter::ClientFactory& factory, PassFigures& figures) {
  run(
      vc, cfg, influx, ctx, factory, [] { return std::chrono::system_clock::now(); }, figures);
}

}  // namespace collect
