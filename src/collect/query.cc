#include "collect/query.h"

#include <span>
#include <string>
#include <vector>

#include "collect/perf_query.h"
#include "collect/resend.h"
#include "report/forms.h"
#include "report/log_texts.h"

namespace collect {
namespace {

// Room for the whole batch, guessed from the first entity's points with a margin. Grown by
// doubling instead, the copy made at its last growth stands beside the old body, tens of
// megabytes for a large inventory. Reserved pages that are never written cost no memory.
void reserve_batch(influx::Batch& batch, size_t entities) {
  constexpr size_t kMost = size_t{1} << 30;
  size_t first = batch.bytes();
  if (entities == 0 || first > kMost / 2 / entities) {
    batch.reserve(kMost);
  } else {
    batch.reserve(2 * first * entities);
  }
}

}  // namespace

bool query_points(const RunContext& run, std::vector<const inventory::Labels*>* answered) {
  const vcenter::Target& target = run.target;
  const inventory::Inventory& inventory = run.inventory;
  MetricNames metric_names = build_metric_names(target.groups);
  std::vector<vim::PerfQuerySpec> queries =
      build_queries(inventory.entities, target.groups, run.window);
  PointAssembler assembler(inventory.tables, metric_names, target.name(), run.cfg.Domain,
                           run.point_time, run.cfg.ObjectIdTag);
  influx::Batch& batch = run.batch;
  // Held back until the whole answer has arrived: a query that fails part-way reports only
  // its own failure.
  std::vector<std::string> refused;
  bool reserved = false;
  if (answered != nullptr) answered->reserve(inventory.entities.size());
  auto add = [&](const vim::PerfEntityMetric& result) {
    run.figures.series += static_cast<int64_t>(result.value.size());
    if (answered != nullptr) {
      auto labels = inventory.tables.labels.find(result.entity);
      if (labels != inventory.tables.labels.end()) answered->push_back(&labels->second);
    }
    assembler.add(result, batch, refused);
    if (!reserved && batch.size() > 0) {
      reserve_batch(batch, inventory.entities.size());
      reserved = true;
    }
  };
  auto sent =
      run.session.client().QueryPerf(run.session.content().perfManager, queries, target.limits, add,
                                     resend_without_vanished(run.session, run.ctx));
  if (!sent) {
    report::log_failure(run.ctx.errlog, {report::kCannotRequestPerfs + target.name()},
                        sent.error().text);
    return false;
  }
  for (const std::string& text : refused) run.ctx.errlog.log({text});
  return true;
}

}  // namespace collect
