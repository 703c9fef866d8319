#include "collect/datastore_points.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/labels.h"
#include "inventory/retrieve.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "util/text.h"
#include "vim/object_types.h"

namespace collect {
namespace {

constexpr char kMeasurement[] = "datastore";

// What one datastore's point is made of.
struct DatastoreRecord {
  vim::Mor ref;
  std::string name;
  inventory::Labels labels;  // its type tag and its fields; the datacenter is added later
};

std::optional<int64_t> number(const vim::Node& summary, std::string_view member) {
  const vim::Node* node = summary.child(member);
  if (node == nullptr) return std::nullopt;
  auto value = util::parse_integer<int64_t>(node->text);
  return value ? std::optional<int64_t>(*value) : std::nullopt;
}

int64_t maintenance_mode(std::string_view text) {
  text = util::trim(text);
  if (text == "enteringMaintenance") return 1;
  if (text == "inMaintenance") return 2;
  return 0;  // "normal", or left out
}

// The sizes of an accessible datastore; one that the server does not give as a number, or a
// sum past 64 bits, is left out.
void add_sizes(const vim::Node& summary, inventory::Labels& labels) {
  std::optional<int64_t> capacity = number(summary, "capacity");
  std::optional<int64_t> free = number(summary, "freeSpace");
  // The server leaves it out where it does not know it (NFS).
  std::optional<int64_t> uncommitted =
      summary.child("uncommitted") != nullptr ? number(summary, "uncommitted") : 0;
  if (capacity) inventory::set_field(labels, "capacity_bytes", *capacity);
  if (free) inventory::set_field(labels, "free_bytes", *free);
  if (uncommitted) inventory::set_field(labels, "uncommitted_bytes", *uncommitted);
  int64_t used = 0, provisioned = 0;
  if (!capacity || !free || __builtin_sub_overflow(*capacity, *free, &used)) return;
  inventory::set_field(labels, "used_bytes", used);
  if (uncommitted && !__builtin_add_overflow(used, *uncommitted, &provisioned)) {
    inventory::set_field(labels, "provisioned_bytes", provisioned);
  }
}

DatastoreRecord load(vim::ObjectContent&& object, inventory::SharedTags& tags) {
  DatastoreRecord record;
  record.ref = std::move(object.obj);
  const vim::DynamicProperty* property = object.prop("summary");
  if (property == nullptr) return record;
  const vim::Node& summary = property->val;
  record.name = std::string(summary.child_text("name"));
  inventory::set_tag(record.labels, tags.get("datastore", record.name));
  inventory::set_tag(record.labels, tags.get("type", summary.child_text("type")));
  const bool accessible = util::parse_boolean(summary.child_text("accessible")).value_or(false);
  inventory::set_field(record.labels, "accessible", accessible ? 1 : 0);
  inventory::set_field(record.labels, "maintenance_mode",
                       maintenance_mode(summary.child_text("maintenanceMode")));
  if (accessible) add_sizes(summary, record.labels);
  return record;
}

}  // namespace

void add_datastore_points(const RunContext& run) {
  const inventory::Inventory& inventory = run.inventory;
  const inventory::Placed placed = inventory::placed_of_type(inventory, vim::kDatastore);
  if (placed.refs.empty()) return;
  inventory::SharedTags tags;
  std::vector<DatastoreRecord> records;
  records.reserve(placed.refs.size());
  inventory::PropertyReader reader(run.session, run.ctx);
  // Held until the whole answer is read: a request that fails part-way adds no point.
  auto sent = reader.read_present({.type = vim::kDatastore,
                                   .paths = {"summary"},
                                   .objects = placed.refs,
                                   .kept_paths = {"name", "type", "capacity", "freeSpace",
                                                  "uncommitted", "accessible", "maintenanceMode"}},
                                  [&](vim::ObjectContent&& object) -> vim::Result<void> {
                                    records.push_back(load(std::move(object), tags));
                                    return {};
                                  });
  if (!sent) {
    report::log_failure(run.ctx.errlog, {report::kCannotGetDatastores + run.target.name()},
                        sent.error().text);
    ++run.figures.failed_sources;
    return;
  }
  ObjectPoints points(run.target.name(), run.cfg.Domain, run.point_time, run.cfg.ObjectIdTag);
  std::vector<std::string> refused;
  for (DatastoreRecord& record : records) {
    // Its vSphere tags, which its own tags replace where the names are the same.
    inventory::Labels labels;
    inventory::add_table_tags(labels, inventory.tables, record.ref);
    for (inventory::Tag& tag : record.labels.tags) inventory::set_tag(labels, std::move(tag));
    record.labels.tags = std::move(labels.tags);
    inventory::set_tag(record.labels, tags.get("datacenter", inventory::datacenter_name(
                                                                 inventory, placed, record.ref)));
    points.add(kMeasurement, record.ref, record.name, record.labels, run.batch, refused);
  }
  for (const std::string& text : refused) run.ctx.errlog.log({text});
}

}  // namespace collect
