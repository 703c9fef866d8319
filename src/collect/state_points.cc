#include "collect/state_points.h"

#include <string>
#include <vector>

#include "collect/lowercase.h"

namespace collect {

void add_state_points(const RunContext& run, const inventory::MorSet& answered) {
  const inventory::Tables& tables = run.inventory.tables;
  ObjectPoints points(run.target.name(), run.cfg.Domain, run.point_time, run.cfg.ObjectIdTag);
  std::vector<std::string> refused;
  std::string measurement;
  for (const vim::Mor& entity : run.inventory.entities) {
    if (answered.contains(entity)) continue;
    auto labels = tables.labels.find(entity);
    if (labels == tables.labels.end() || labels->second.fields.empty()) continue;
    auto name = tables.names.find(entity);
    measurement.clear();
    append_lowercase(measurement, entity.type);
    points.add(measurement, entity, name == tables.names.end() ? std::string_view() : name->second,
               labels->second, run.batch, refused);
  }
  for (const std::string& text : refused) run.ctx.errlog.log({text});
}

}  // namespace collect
