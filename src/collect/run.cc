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

}  // namespace

void run_query(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
               const util::Context& ctx, const vcenter::ClientFactory& factory, const Clock& now) {
  ctx.stdlog.log({util::kSettingUp, vc.Hostname});
  std::optional<vcenter::Session> session = open_session(vc, ctx, factory);
  if (!session) return;
  std::optional<inventory::Inventory> found = inventory::discover(*session, vc, ctx);
  if (found && inventory::build_tag_tables(*session, ctx, *found) &&
      inventory::fetch_names(*session, vc, ctx, *found)) {
    std::optional<influx::Batch> batch = query_points(*session, *found, vc, cfg, ctx, now);
    if (batch) write_batch(*batch, influx, ctx);
  }
  // Whatever way the run went, ending the session is its last act.
  session->logout();
}

void Query(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
           const util::Context& ctx, const vcenter::ClientFactory& factory) {
  run_query(vc, cfg, influx, ctx, factory, [] { return std::chrono::system_clock::now(); });
}

}  // namespace collect
