#include "collect/query.h"

#include <string>
#include <utility>

#include "collect/perf_query.h"
#include "collect/run.h"

namespace collect {

namespace {

// Room for the whole batch, guessed from the first entity's points with a margin. Grown by
// doubling instead, the copy made at its last growth stands beside the old body, tens of
// megabytes for a large inventory. Reserved pages that are never written cost no memory.
void reserve_batch(influx::Batch& batch, size_t entities) {
  constexpr size_t kMost = size_t{1} << 30;
  size_t first = batch.body().size();
  if (entities == 0 || first > kMost / 2 / entities) {
    batch.reserve(kMost);
  } else {
    batch.reserve(2 * first * entities);
  }
}

void write_batch(const influx::Batch& batch, influx::Writer* influx, const util::Context& ctx) {
  if (influx == nullptr) {
    ctx.errlog.log({"No InfluxDB client: the points were not written"});
    return;
  }
  auto written = influx->write(batch);
  if (written) {
    ctx.stdlog.log({"sent data to Influxdb"});
  } else {
    ctx.errlog.log({written.error().text});
  }
}

}  // namespace

void query_and_write(vcenter::Session& session, const std::vector<vim::Mor>& new_mors,
                     const inventory::Tables& tables, const config::VCenter& vc,
                     const config::Configuration& cfg, influx::Writer* influx,
                     const util::Context& ctx, const Clock& now) {
  MetricNames metricToName = build_metric_to_name(vc.MetricGroups);
  std::vector<vim::PerfQuerySpec> queries =
      build_queries(new_mors, vc.MetricGroups, make_window(now(), cfg.Interval));

  PointAssembler assembler(tables, metricToName, vc.Hostname, cfg.Domain, now);
  influx::Batch batch(cfg.InfluxDB.Database, "s");
  // Held back until the whole answer has arrived: a query that fails part-way reports only
  // its own failure.
  std::vector<std::string> refused;
  bool reserved = false;
  auto add = [&](const vim::PerfEntityMetric& result) {
    assembler.add(result, batch, refused);
    if (!reserved && batch.size() > 0) {
      reserve_batch(batch, new_mors.size());
      reserved = true;
    }
  };
  auto answered = session.client().QueryPerf(session.content().perfManager, queries, add);
  if (!answered) {
    ctx.errlog.log({"Could not request perfs from vcenter: " + vc.Hostname});
    ctx.errlog.log({"Error: ", answered.error().text});
    return;
  }
  for (const std::string& text : refused) ctx.errlog.log({text});
  write_batch(batch, influx, ctx);
}

void run_query(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
               const util::Context& ctx, const vcenter::ClientFactory& factory, const Clock& now) {
  std::optional<vcenter::Session> session = inventory::open_run(vc, ctx, factory);
  if (!session) return;
  if (auto found = inventory::discover(*session, vc, ctx)) {
    auto& [discovery, summaries] = *found;
    std::optional<inventory::Tables> tables =
        inventory::build_tag_tables(*session, discovery, summaries, ctx);
    // What only the tag tables read is dropped here: the rest of the run holds much memory.
    summaries = {};
    if (tables) tables->vmToCluster = {};  // it only served to fill vm_summary
    discovery.mors = {};
    discovery.vm_refs = {};
    discovery.host_refs = {};
    discovery.cluster_refs = {};
    if (tables && inventory::fetch_names(*session, discovery, vc, ctx, *tables)) {
      query_and_write(*session, discovery.new_mors, *tables, vc, cfg, influx, ctx, now);
    }
  }
  // Whatever way the run went, ending the session is its last act.
  session->logout();
}

void Query(const config::VCenter& vc, const config::Configuration& cfg, influx::Writer* influx,
           const util::Context& ctx, const vcenter::ClientFactory& factory) {
  run_query(vc, cfg, influx, ctx, factory, [] { return std::chrono::system_clock::now(); });
}

}  // namespace collect
