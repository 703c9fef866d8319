#include "collect/state_points.h"

#include <algorithm>
#include <string>
#include <vector>

#include "collect/lowercase.h"

namespace collect {

void add_state_points(const RunContext& run, std::vector<const inventory::Labels*> answered) {
  std::sort(answered.begin(), answered.end());
  const inventory::Tables& tables = run.inventory.tables;
  ObjectPoints points(run.target.name(), run.cfg.Domain, run.point_time, run.cfg.ObjectIdTag);
  std::vector<std::string> refused;
  std::string measurement;
  for (const vim::Mor& entity : run.inventory.entities) {
    auto labels = tables.labels.find(entity);
    if (labels == tables.labels.end() || labels->second.fields.empty() ||
        std::binary_search(answered.begin(), answered.end(), &labels->second)) {
      continue;
    }
    auto name = tables.names.find(entity);
    measurement.clear();
    append_lowercase(measurement, entity.type);
    points.add(measurement, entity, name == tables.names.end() ? std::string_view() : name->second,
               labels->second, run.batch, refused);
  }
  for (const std::string& text : refused) run.ctx.errlog.log({text});
}

}  // namespace collect
