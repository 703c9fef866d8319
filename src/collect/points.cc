#include "collect/points.h"

#include <map>
#include <utility>

#include "collect/lowercase.h"

namespace collect {

namespace {

std::string dots_to_underscores(std::string text) {
  for (char& c : text) {
    if (c == '.') c = '_';
  }
  return text;
}

int64_t nanoseconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Counter group -> instance name -> the fields of that instance point. The level of the "name"
// tag between them is left out: it is one value for all series of an entity. So are the tags:
// an instance point has its entity's, with the "instance" tag added.
using Instances = std::map<std::string, std::map<std::string, influx::Fields>>;

// Adds the point, and gives its tags back for the next point of the same entity (nothing when
// the point was refused).
influx::Tags add_point(std::string measurement, influx::Tags tags, influx::Fields fields,
                       int64_t time_ns, influx::Batch& batch, std::vector<std::string>& refused) {
  auto point =
      influx::make_point(std::move(measurement), std::move(tags), std::move(fields), time_ns);
  if (!point) {
    refused.push_back(std::move(point.error().text));
    return {};
  }
  batch.add(*point);
  return std::move(point->tags);
}

}  // namespace

std::string remove_all(std::string_view text, std::string_view what) {
  if (what.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text, from, at - from);
    from = at + what.size();
  }
  out.append(text, from);
  return out;
}

PointAssembler::PointAssembler(const inventory::Tables& tables, const MetricNames& metricToName,
                               std::string_view hostname, std::string_view domain, const Clock& now)
    : m_tables(tables), m_vcName(remove_all(hostname, domain)), m_domain(domain), m_now(now) {
  m_counters.reserve(metricToName.size());
  for (const auto& [key, name] : metricToName) {
    Counter c;
    std::string lower = lowercase(name);
    c.measurement = lower.substr(0, lower.find('.'));
    c.rollup = rollup_of(lower);
    c.field = dots_to_underscores(std::move(lower));
    c.datastore = c.field.find("datastore") != std::string::npos;
    m_counters.emplace(key, std::move(c));
  }
}

const PointAssembler::Counter& PointAssembler::counter(int32_t key) const {
  auto it = m_counters.find(key);
  return it == m_counters.end() ? m_unknown : it->second;
}

influx::Tags PointAssembler::entity_tags(const vim::Mor& entity) const {
  influx::Tags tags;
  tags["host"] = m_vcName;
  auto name = m_tables.morToName.find(entity);
  tags["name"] = name == m_tables.morToName.end() ? std::string()
                                                  : lowercase(remove_all(name->second, m_domain));
  if (auto vm = m_tables.vm_summary.find(entity); vm != m_tables.vm_summary.end()) {
    for (const auto& [key, value] : vm->second) tags.insert_or_assign(key, value);
  }
  if (auto host = m_tables.host_summary.find(entity); host != m_tables.host_summary.end()) {
    for (const auto& [key, value] : host->second) tags.insert_or_assign(key, value);
  }
  return tags;
}

void PointAssembler::add(const vim::PerfEntityMetric& result, influx::Batch& batch,
                         std::vector<std::string>& refused) const {
  influx::Tags tags = entity_tags(result.entity);
  influx::Fields fields;
  Instances instances;
  int64_t now_time = nanoseconds(m_now());

  for (const vim::PerfMetricIntSeries& series : result.value) {
    const Counter& c = counter(series.id.counterId);
    int64_t value = reduce(c.rollup, series.value);
    std::string instance =
        c.datastore ? std::string() : lowercase(dots_to_underscores(series.id.instance));
    if (instance.empty()) {
      fields.insert_or_assign(c.field, value);
      continue;
    }
    instances[c.measurement][std::move(instance)].insert_or_assign(c.field, value);
  }

  if (auto extra = m_tables.host_extra_metrics.find(result.entity);
      extra != m_tables.host_extra_metrics.end()) {
    for (const auto& [key, value] : extra->second) fields.insert_or_assign(key, value);
  }

  // One tag map serves the entity point and then, with its "instance" tag changed, each
  // instance point in turn: a copy per point would cost more than the rest of the assembly.
  tags = add_point(lowercase(result.entity.type), std::move(tags), std::move(fields), now_time,
                   batch, refused);
  for (auto& [group, by_instance] : instances) {
    for (auto& [name, instance_fields] : by_instance) {
      if (tags.empty()) tags = entity_tags(result.entity);  // a refused point took them along
      tags.insert_or_assign("instance", name);
      tags = add_point(group, std::move(tags), std::move(instance_fields), nanoseconds(m_now()),
                       batch, refused);
    }
  }
}

}  // namespace collect
