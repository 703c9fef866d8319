#include "collect/points.h"

#include <algorithm>
#include <utility>

#include "collect/lowercase.h"
#include "util/text.h"

namespace collect {

namespace {

// Point field and tag names join their parts with "_" where counter names use ".".
void dots_to_underscores(std::string& text, size_t from = 0) {
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), '.', '_');
}

// Sets `item` in the sorted `views`, replacing one of the same key: the last value given wins,
// as with a map's insert_or_assign.
template <class View>
void upsert(std::vector<View>& views, View item) {
  auto at = std::lower_bound(views.begin(), views.end(), item.key,
                             [](const View& v, std::string_view key) { return v.key < key; });
  if (at != views.end() && at->key == item.key) {
    *at = item;
  } else {
    views.insert(at, item);
  }
}

}  // namespace

int64_t since_epoch_ns(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

ObjectPoints::ObjectPoints(std::string_view hostname, std::string_view domain, const Clock& now,
                           bool object_id_tag)
    : m_vcenter_name(util::remove_all(hostname, domain)),
      m_domain(domain),
      m_now(now),
      m_object_id_tag(object_id_tag) {}

std::span<const influx::TagView> ObjectPoints::tags_of(const vim::Mor& ref, std::string_view name,
                                                       const inventory::Labels* labels) {
  m_tags.clear();
  m_name.clear();
  append_lowercase(m_name, util::remove_all(name, m_domain));
  upsert(m_tags, influx::TagView{"host", m_vcenter_name});
  upsert(m_tags, influx::TagView{"name", m_name});
  if (m_object_id_tag) upsert(m_tags, influx::TagView{"moid", ref.value});
  // Their keys are none of the tags above but a host's "name": the configuration refuses
  // attributes of those names.
  if (labels != nullptr) {
    for (const inventory::Tag& tag : labels->tags) upsert(m_tags, {tag->key, tag->value});
  }
  return m_tags;
}

void add_label_fields(const inventory::Labels* labels, std::vector<influx::FieldView>& fields) {
  if (labels == nullptr) return;
  for (const inventory::Field& field : labels->fields) {
    upsert(fields, influx::FieldView{field.key, field.value});
  }
}

void ObjectPoints::add(std::string_view measurement, const vim::Mor& ref, std::string_view name,
                       const inventory::Labels& labels, influx::Batch& batch,
                       std::vector<std::string>& refused) {
  int64_t time_ns = since_epoch_ns(m_now());
  tags_of(ref, name, &labels);
  m_fields.clear();
  add_label_fields(&labels, m_fields);
  if (auto refusal = influx::refusal(measurement, m_fields)) {
    refused.push_back(std::move(*refusal));
    return;
  }
  batch.add(measurement, m_tags, m_fields, time_ns);
}

PointAssembler::PointAssembler(const inventory::Tables& tables, const MetricNames& metric_names,
                               std::string_view hostname, std::string_view domain, const Clock& now,
                               bool object_id_tag)
    : m_tables(tables), m_objects(hostname, domain, now, object_id_tag) {
  m_counters.reserve(metric_names.size());
  for (const auto& [key, name] : metric_names) {
    Counter c;
    std::string lower = lowercase(name);
    c.measurement = lower.substr(0, lower.find('.'));
    c.rollup = rollup_of(lower);
    dots_to_underscores(lower);
    c.field = std::move(lower);
    c.datastore = c.field.find("datastore") != std::string::npos;
    m_counters.emplace(key, std::move(c));
  }
}

const PointAssembler::Counter& PointAssembler::counter(int32_t key) const {
  auto it = m_counters.find(key);
  return it == m_counters.end() ? m_unknown : it->second;
}

// The entity's own fields into m_fields; the series with an instance into m_values.
void PointAssembler::collect_series(const vim::PerfEntityMetric& result) {
  m_fields.clear();
  m_values.clear();
  m_instances.clear();
  for (const vim::PerfMetricIntSeries& series : result.value) {
    const Counter& c = counter(series.id.counterId);
    int64_t value = reduce(c.rollup, series.value);
    if (c.datastore || series.id.instance.empty()) {
      upsert(m_fields, influx::FieldView{c.field, value});
      continue;
    }
    size_t at = m_instances.size();
    append_lowercase(m_instances, series.id.instance);
    dots_to_underscores(m_instances, at);
    m_values.push_back({&c, at, m_instances.size() - at, m_values.size(), value});
  }
  auto labels = m_tables.labels.find(result.entity);
  add_label_fields(labels == m_tables.labels.end() ? nullptr : &labels->second, m_fields);
}

// One point per counter group and instance, in that order, with the entity's tags and an
// "instance" tag.
void PointAssembler::add_instance_points(influx::Batch& batch, std::vector<std::string>& refused) {
  auto point_of = [this](const InstanceValue& v) {
    return std::pair<std::string_view, std::string_view>(v.counter->measurement, instance_of(v));
  };
  std::sort(m_values.begin(), m_values.end(), [&](const InstanceValue& a, const InstanceValue& b) {
    if (auto x = point_of(a), y = point_of(b); x != y) return x < y;
    if (a.counter->field != b.counter->field) return a.counter->field < b.counter->field;
    return a.order < b.order;
  });
  for (size_t first = 0; first < m_values.size();) {
    const auto point = point_of(m_values[first]);
    const auto& [measurement, instance] = point;
    m_fields.clear();
    size_t end = first;
    for (; end < m_values.size() && point_of(m_values[end]) == point; ++end) {
      // Sorted by name and then order: a later series of the same name overwrites.
      upsert(m_fields, influx::FieldView{m_values[end].counter->field, m_values[end].value});
    }
    first = end;
    m_instance_tags.assign(m_tags.begin(), m_tags.end());
    upsert(m_instance_tags, influx::TagView{"instance", instance});
    int64_t time_ns = since_epoch_ns(m_objects.now()());
    if (auto refusal = influx::refusal(measurement, m_fields)) {
      refused.push_back(std::move(*refusal));
      continue;
    }
    batch.add(measurement, m_instance_tags, m_fields, time_ns);
  }
}

void PointAssembler::add(const vim::PerfEntityMetric& result, influx::Batch& batch,
                         std::vector<std::string>& refused) {
  int64_t now_time = since_epoch_ns(m_objects.now()());
  auto name = m_tables.names.find(result.entity);
  auto labels = m_tables.labels.find(result.entity);
  m_tags = m_objects.tags_of(result.entity,
                             name == m_tables.names.end() ? std::string_view() : name->second,
                             labels == m_tables.labels.end() ? nullptr : &labels->second);
  collect_series(result);
  m_measurement.clear();
  append_lowercase(m_measurement, result.entity.type);
  if (auto refusal = influx::refusal(m_measurement, m_fields)) {
    refused.push_back(std::move(*refusal));
  } else {
    batch.add(m_measurement, m_tags, m_fields, now_time);
  }
  add_instance_points(batch, refused);
}

}  // namespace collect
