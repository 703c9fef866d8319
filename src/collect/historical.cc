#include "collect/historical.h"

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "collect/historical_plan.h"
#include "collect/resend.h"
#include "inventory/labels.h"
#include "inventory/names.h"
#include "inventory/retrieve.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "util/text.h"
#include "vim/object_types.h"

namespace collect {
namespace {

// The objects of the historical groups' types that discovery found, datacenters from its list.
struct Objects {
  std::vector<vim::Mor> refs;
  std::vector<std::optional<size_t>> datacenter;  // of each of refs; none for a datacenter
};

Objects historical_objects(const inventory::Inventory& inventory,
                           const std::vector<config::MetricGroup>& groups) {
  auto wanted = [&](std::string_view type) {
    return std::any_of(groups.begin(), groups.end(), [&](const config::MetricGroup& g) {
      return g.ObjectType == type && is_historical_type(type);
    });
  };
  Objects out;
  if (wanted(vim::kDatacenter)) {
    for (const vim::Mor& dc : inventory.datacenters) {
      out.refs.push_back(dc);
      out.datacenter.emplace_back();
    }
  }
  for (const inventory::PlacedObject& object : inventory.others) {
    if (!wanted(object.ref.type)) continue;
    out.refs.push_back(object.ref);
    out.datacenter.emplace_back(object.datacenter);
  }
  return out;
}

// The sampling periods of the server's historical intervals, in its order.
vim::Result<std::vector<int64_t>> offered_intervals(inventory::PropertyReader& reader,
                                                    const vim::Mor& perf_manager) {
  std::vector<int64_t> periods;
  auto read = reader.read(
      {.type = "PerformanceManager",
       .paths = {"historicalInterval"},
       .objects = {&perf_manager, 1}},
      [&](vim::ObjectContent&& object) -> vim::Result<void> {
        const vim::DynamicProperty* p = object.prop("historicalInterval");
        if (p == nullptr) return {};
        for (const vim::Node& interval : p->val.children) {
          auto period = util::parse_integer<int64_t>(interval.child_text("samplingPeriod"));
          if (period) periods.push_back(*period);
        }
        return {};
      });
  if (!read) return std::unexpected(read.error());
  return periods;
}

// The server's limit on the pairs of one historical request; none for no limit.
std::optional<int64_t> read_query_metrics_limit(vcenter::Session& session) {
  const vim::Mor& settings = session.content().setting;
  if (settings.empty()) return kDefaultQueryMetrics;
  auto options = session.client().QueryOptions(settings, kQueryMetricsSetting);
  // InvalidName, or any other failure: the lowest default, which every vCenter takes.
  if (!options) return kDefaultQueryMetrics;
  return query_metrics_limit(*options);
}

std::string listed(const std::vector<int64_t>& periods) {
  std::string text;
  for (int64_t p : periods) text += (text.empty() ? "" : " ") + std::to_string(p);
  return text;
}

// The tables that label the objects' points: their names, and as further tags their vSphere
// tags, their datacenter's name and a cluster's or datastore's own name (as the VMs' tags show
// it).
inventory::Tables label_tables(const Objects& objects, const inventory::MorMap<std::string>& names,
                               const std::vector<vim::Mor>& datacenters,
                               const inventory::Tables& run_tables) {
  inventory::Tables tables;
  inventory::SharedTags tags;
  auto name_of = [&](const vim::Mor& ref) {
    auto it = names.find(ref);
    return it == names.end() ? std::string() : it->second;
  };
  for (size_t i = 0; i < objects.refs.size(); ++i) {
    const vim::Mor& ref = objects.refs[i];
    std::string name = name_of(ref);
    inventory::Labels labels;
    // Its vSphere tags first: the tags below are the collector's own.
    inventory::add_table_tags(labels, run_tables, ref);
    if (objects.datacenter[i]) {
      set_tag(labels, tags.get("datacenter", name_of(datacenters[*objects.datacenter[i]])));
    }
    if (ref.type == vim::kClusterComputeResource) {
      set_tag(labels, tags.get("cluster", name));
    }
    if (ref.type == vim::kDatastore) set_tag(labels, tags.get("datastore", name));
    tables.names[ref] = std::move(name);
    if (!labels.tags.empty()) tables.labels[ref] = std::move(labels);
  }
  return tables;
}

// Sends the historical requests and turns their answers into points.
class HistoricalQuery {
 public:
  HistoricalQuery(const RunContext& run, PointAssembler& assembler, vim::Time& stamp)
      : m_session(run.session),
        m_target(run.target),
        m_ctx(run.ctx),
        m_assembler(assembler),
        m_stamp(stamp),
        m_batch(run.batch),
        m_figures(run.figures),
        m_limits(run.target.limits) {}

  // False when the rest is not worth sending: a failure that was not a refusal of its size.
  bool send(std::span<const vim::PerfQuerySpec> specs);
  bool failed() const { return m_failed; }
  void log_refused() const {
    for (const std::string& text : m_refused) m_ctx.errlog.log({text});
  }

 private:
  void add_points(const vim::PerfEntityMetric& result);

  vcenter::Session& m_session;
  const vcenter::Target& m_target;
  const util::Context& m_ctx;
  PointAssembler& m_assembler;
  vim::Time& m_stamp;  // the time the assembler's clock gives
  influx::Batch& m_batch;
  PassFigures& m_figures;
  vim::RequestLimits m_limits;
  std::vector<std::string> m_refused;
  bool m_failed = false;
  std::vector<vim::PerfEntityMetric> m_answer;  // one request's, kept until it has all arrived
};

bool HistoricalQuery::send(std::span<const vim::PerfQuerySpec> specs) {
  m_answer.clear();
  auto answered = m_session.client().QueryPerf(
      m_session.content().perfManager, std::vector<vim::PerfQuerySpec>(specs.begin(), specs.end()),
      m_limits, [&](const vim::PerfEntityMetric& result) { m_answer.push_back(result); },
      resend_without_vanished(m_session, m_ctx));
  if (answered) {
    for (const vim::PerfEntityMetric& result : m_answer) add_points(result);
    return true;
  }
  const vim::Error& error = answered.error();
  if (error.fault == "RestrictedByAdministrator" && specs.size() > 1) {
    const size_t half = specs.size() / 2;
    return send(specs.first(half)) && send(specs.subspan(half));
  }
  m_failed = true;
  if (error.fault == "RestrictedByAdministrator") {
    report::log_failure(m_ctx.errlog,
                        {report::kCannotRequestHistoricalPerfs + m_target.name(),
                         vim::to_string(specs.front().entity)},
                        error.text);
    return true;
  }
  report::log_failure(m_ctx.errlog, {report::kCannotRequestHistoricalPerfs + m_target.name()},
                      error.text);
  return false;
}

// One point per sample time: each series' latest non-negative sample, at the time of that
// sample, so that a later pass that reads the same sample writes the same point.
void HistoricalQuery::add_points(const vim::PerfEntityMetric& result) {
  m_figures.series += static_cast<int64_t>(result.value.size());
  std::map<vim::Time, vim::PerfEntityMetric> by_time;
  for (const vim::PerfMetricIntSeries& series : result.value) {
    const size_t known = std::min(series.value.size(), result.sampleTimes.size());
    for (size_t i = known; i-- > 0;) {
      if (series.value[i] < 0 || result.sampleTimes[i] == vim::kUnknownTime) continue;
      vim::PerfEntityMetric& point = by_time[result.sampleTimes[i]];
      point.value.push_back({series.id, {series.value[i]}});
      break;
    }
  }
  for (auto& [time, point] : by_time) {
    point.entity = result.entity;
    m_stamp = time;
    m_assembler.add(point, m_batch, m_refused);
  }
}

}  // namespace

void add_historical_points(const RunContext& run) {
  const vcenter::Target& target = run.target;
  const util::Context& ctx = run.ctx;
  if (!run.cfg.HistoricalInterval) return;
  const int64_t interval = *run.cfg.HistoricalInterval;
  const Objects objects = historical_objects(run.inventory, target.groups);
  if (objects.refs.empty()) return;

  inventory::PropertyReader reader(run.session, ctx);
  auto periods = offered_intervals(reader, run.session.content().perfManager);
  if (!periods) {
    ++run.figures.failed_sources;
    report::log_failure(ctx.errlog, {report::kCannotGetHistoricalIntervals + target.name()},
                        periods.error().text);
    return;
  }
  if (std::find(periods->begin(), periods->end(), interval) == periods->end()) {
    ++run.figures.failed_sources;
    ctx.errlog.log({report::kIntervalNotOffered + target.name(), std::to_string(interval),
                    "(offered: " + listed(*periods) + ")"});
    return;
  }
  const std::optional<int64_t> limit = read_query_metrics_limit(run.session);

  // The names of the objects and of the datacenters they are in, in one request.
  std::vector<vim::Mor> named = objects.refs;
  named.insert(named.end(), run.inventory.datacenters.begin(), run.inventory.datacenters.end());
  auto names = inventory::read_names(reader, named);
  if (!names) {
    ++run.figures.failed_sources;
    report::log_failure(ctx.errlog, {report::kCannotGetNames + target.name()}, names.error().text);
    return;
  }
  const inventory::Tables tables =
      label_tables(objects, *names, run.inventory.datacenters, run.inventory.tables);

  // Ending where the run's own window ends.
  const Window window = historical_window(
      std::chrono::system_clock::time_point(run.window.endTime + std::chrono::seconds{1}),
      interval);
  const std::vector<vim::PerfQuerySpec> specs = build_historical_queries(
      inventory::without(objects.refs, reader.vanished()), target.groups, window, interval);
  vim::Time stamp{};
  PointAssembler assembler(
      tables, build_metric_names(target.groups), target.name(), run.cfg.Domain,
      [&stamp] { return std::chrono::system_clock::time_point(stamp); }, run.cfg.ObjectIdTag);
  HistoricalQuery query(run, assembler, stamp);
  for (const std::vector<vim::PerfQuerySpec>& request : plan_historical_requests(specs, limit)) {
    if (!query.send(request)) break;
  }
  query.log_refused();
  if (query.failed()) ++run.figures.failed_sources;
}

}  // namespace collect
