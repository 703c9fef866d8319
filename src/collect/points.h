#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collect/aggregate.h"
#include "collect/perf_query.h"
#include "influx/batch.h"
#include "influx/point.h"
#include "inventory/inventory.h"
#include "vim/types.h"

namespace collect {

using Clock = std::function<std::chrono::system_clock::time_point()>;

// A point's time as the batch takes it.
int64_t since_epoch_ns(std::chrono::system_clock::time_point t);

// The points of a run's objects that are not counters' (states, summaries), and the tags every
// point of an object carries: "host" the vCenter's name without Domain, "name" the object's name
// without Domain and in lower case, "moid" with ObjectIdTag, then the tags of its labels (a
// host's "name" among them, which stands in for its inventory name).
class ObjectPoints {
 public:
  ObjectPoints(std::string_view hostname, std::string_view domain, const Clock& now,
               bool object_id_tag);

  // The tags of `ref`'s points, sorted by key, valid until the next call.
  std::span<const influx::TagView> tags_of(const vim::Mor& ref, std::string_view name,
                                           const inventory::Labels* labels);

  // One point of `ref` in `measurement` with its tags and its labels' fields, stamped now. The
  // text of a point the client refuses goes to `refused` instead.
  void add(std::string_view measurement, const vim::Mor& ref, std::string_view name,
           const inventory::Labels& labels, influx::Batch& batch,
           std::vector<std::string>& refused);

  const Clock& now() const { return m_now; }

 private:
  std::string m_vcenter_name;
  std::string m_domain;
  Clock m_now;
  bool m_object_id_tag = false;
  // Kept from one object to the next for their capacity: points are built without allocating.
  std::string m_name;
  std::vector<influx::TagView> m_tags;
  std::vector<influx::FieldView> m_fields;
};

// Adds the fields of `labels` to `fields` (sorted by name), each in place of one of its name.
void add_label_fields(const inventory::Labels* labels, std::vector<influx::FieldView>& fields);

// Turns entity results into points: one entity point with the series that have no instance,
// and one point per counter group and instance.
class PointAssembler {
 public:
  // The tables must outlive the assembler. With `object_id_tag`, every point of an object is
  // also tagged "moid" with the object's managed-object id.
  PointAssembler(const inventory::Tables& tables, const MetricNames& metric_names,
                 std::string_view hostname, std::string_view domain, const Clock& now,
                 bool object_id_tag = false);

  // Appends the points of one entity result to `batch`. The texts of points the client refuses
  // go to `refused`, in order; those points are left out.
  void add(const vim::PerfEntityMetric& result, influx::Batch& batch,
           std::vector<std::string>& refused);

 private:
  // What the output names of one counter are, worked out once per run instead of per series.
  struct Counter {
    std::string field;        // lowercased name, "." -> "_"
    std::string measurement;  // lowercased name up to its first "."
    Rollup rollup = Rollup::none;
    bool datastore = false;  // the field name contains "datastore": instances are dropped
  };
  // A series with an instance, waiting for its point. The instance name lies in m_instances.
  struct InstanceValue {
    const Counter* counter = nullptr;
    size_t instance_at = 0;
    size_t instance_size = 0;
    size_t order = 0;  // its place among the entity's series: of equal names the last wins
    int64_t value = 0;
  };

  const Counter& counter(int32_t key) const;
  void collect_series(const vim::PerfEntityMetric& result);
  void add_instance_points(influx::Batch& batch, std::vector<std::string>& refused);
  std::string_view instance_of(const InstanceValue& v) const {
    return std::string_view(m_instances).substr(v.instance_at, v.instance_size);
  }

  const inventory::Tables& m_tables;
  std::unordered_map<int32_t, Counter> m_counters;
  Counter m_unknown;
  ObjectPoints m_objects;

  // Kept from one entity to the next for their capacity: points are built without allocating.
  std::span<const influx::TagView> m_tags;  // the entity's, in m_objects
  std::string m_measurement;                // the entity point's measurement
  std::string m_instances;  // the instance names of the entity's series, one after another
  std::vector<influx::TagView> m_instance_tags;
  std::vector<influx::FieldView> m_fields;
  std::vector<InstanceValue> m_values;
};

}  // namespace collect
