#include "inventory/summaries.h"

#include <expected>

#include "inventory/retrieve.h"
#include "inventory/states.h"
#include "report/forms.h"
#include "util/text.h"
#include "vim/object_types.h"

namespace inventory {
namespace {

std::string_view text_of(const vim::Node* parent, std::string_view member) {
  return parent ? parent->child_text(member) : std::string_view();
}

// "config.numCpu is not a number: "x"", completed by the caller with the object.
std::string bad_member(std::string_view path, std::string_view what, std::string_view text) {
  return std::string(path) + " is not " + std::string(what) + ": \"" + std::string(text) + "\"";
}

// The references of one type among `refs`, in order.
std::vector<vim::Mor> of_type(const std::vector<vim::Mor>& refs, std::string_view type) {
  std::vector<vim::Mor> found;
  for (const vim::Mor& ref : refs) {
    if (ref.type == type) found.push_back(ref);
  }
  return found;
}

std::unexpected<vim::Error> bad_summary(const vim::Mor& ref, const std::string& why) {
  return vim::fail("invalid summary of " + vim::to_string(ref) + ": " + why);
}

// The summary's customValue entries, in order; those without a key are none of ours.
vim::Result<std::vector<CustomValue>> load_custom_values(const vim::ObjectContent& object,
                                                         const vim::Node* summary) {
  std::vector<CustomValue> values;
  if (summary == nullptr) return values;
  for (const vim::Node& entry : summary->children) {
    if (entry.name != "customValue") continue;
    const vim::Node* key = entry.child("key");
    if (key == nullptr) continue;
    auto parsed = util::parse_integer<int32_t>(key->text);
    if (!parsed) {
      return bad_summary(object.obj, bad_member("customValue.key", "a number", key->text));
    }
    values.push_back({*parsed, std::string(entry.child_text("value"))});
  }
  return values;
}

// The summaries of `refs` (all of type `type`), of which the tag tables read the parts
// `kept_paths`, and customValue when asked for.
PropertyRequest summary_request(std::string type, std::span<const vim::Mor> refs,
                                std::vector<std::string> kept_paths, bool custom_values) {
  if (custom_values) kept_paths.emplace_back("customValue");
  return {.type = std::move(type),
          .paths = {"summary"},
          .objects = refs,
          .kept_paths = std::move(kept_paths)};
}

// The summaries `request` asks for, each loaded by `load` into `records`, sent again without
// objects that vanished; none for no objects.
template <class Record, class Load>
vim::Result<void> read_records(PropertyReader& reader, const PropertyRequest& request,
                               const Load& load, std::vector<Record>& records) {
  if (request.objects.empty()) return {};
  records.reserve(request.objects.size());
  return reader.read_present(request, [&](vim::ObjectContent&& object) -> vim::Result<void> {
    vim::Result<Record> record = load(object);
    if (!record) return std::unexpected(record.error());
    records.push_back(std::move(*record));
    return {};
  });
}

}  // namespace

vim::Result<std::string> render_config_summary(const vim::Node* config) {
  std::string out(text_of(config, "name"));
  auto add = [&](std::string_view part) {
    out.push_back(' ');
    out.append(part);
  };
  std::string_view tmpl = util::trim(text_of(config, "template"));
  // Left out, it is false, the API's default.
  const std::optional<bool> is_template = tmpl.empty() ? false : util::parse_boolean(tmpl);
  if (!is_template) return vim::fail(bad_member("config.template", "a boolean", tmpl));
  add(*is_template ? "true" : "false");
  add(text_of(config, "vmPathName"));
  for (std::string_view member : {"memorySizeMB", "cpuReservation", "memoryReservation", "numCpu",
                                  "numEthernetCards", "numVirtualDisks"}) {
    const vim::Node* n = config ? config->child(member) : nullptr;
    // An absent number reads as zero, the API's default.
    std::expected<int32_t, util::IntegerError> value = 0;
    if (n) value = util::parse_integer<int32_t>(n->text);
    if (!value) {
      return vim::fail(bad_member("config." + std::string(member), "a number", n->text));
    }
    add(std::to_string(*value));
  }
  for (std::string_view member :
       {"uuid", "instanceUuid", "guestId", "guestFullName", "annotation"}) {
    add(text_of(config, member));
  }
  return out;
}

vim::Result<VmRecord> load_vm(const vim::ObjectContent& object) {
  VmRecord record;
  record.ref = object.obj;
  const vim::DynamicProperty* summary = object.prop("summary");
  const vim::Node* val = summary ? &summary->val : nullptr;
  auto text = render_config_summary(val ? val->child("config") : nullptr);
  if (!text) return bad_summary(object.obj, text.error().text);
  record.config_text = std::move(*text);
  if (const vim::Node* host = val ? val->path("runtime.host") : nullptr) {
    record.host = vim::Mor{host->ref_type, host->text};
  }
  auto custom_values = load_custom_values(object, val);
  if (!custom_values) return std::unexpected(custom_values.error());
  record.custom_values = std::move(*custom_values);
  return record;
}

vim::Result<HostRecord> load_host(const vim::ObjectContent& object) {
  HostRecord record;
  record.ref = object.obj;
  const vim::DynamicProperty* summary = object.prop("summary");
  const vim::Node* val = summary ? &summary->val : nullptr;
  record.name = std::string(text_of(val ? val->child("config") : nullptr, "name"));
  const vim::Node* hardware = val ? val->child("hardware") : nullptr;
  // Without a thread count there is nothing to report; a wrong one is refused.
  if (const vim::Node* threads = hardware ? hardware->child("numCpuThreads") : nullptr) {
    auto count = util::parse_integer<int16_t>(threads->text);
    if (!count) {
      return bad_summary(object.obj,
                         bad_member("hardware.numCpuThreads", "a 16-bit number", threads->text));
    }
    record.numCpuThreads = *count;
  }
  auto custom_values = load_custom_values(object, val);
  if (!custom_values) return std::unexpected(custom_values.error());
  record.custom_values = std::move(*custom_values);
  return record;
}

std::optional<Summaries> read_summaries(vcenter::Session& session,
                                        const std::vector<vim::Mor>& entities,
                                        const util::Context& ctx, bool custom_values,
                                        bool state_fields) {
  Summaries out;
  PropertyReader reader(session, ctx);
  // With state fields, each record also gets those of its summary.
  auto with_state = [state_fields](auto load, auto state_of) {
    return [=](const vim::ObjectContent& object) {
      auto record = load(object);
      if (record && state_fields) {
        const vim::DynamicProperty* summary = object.prop("summary");
        record->state_fields = state_of(summary ? &summary->val : nullptr);
      }
      return record;
    };
  };
  auto paths = [&](std::vector<std::string> own, const std::vector<std::string>& state) {
    if (state_fields) own.insert(own.end(), state.begin(), state.end());
    return own;
  };
  const std::vector<vim::Mor> vms = of_type(entities, vim::kVirtualMachine);
  vim::Result<void> sent = read_records(
      reader,
      summary_request(vim::kVirtualMachine, vms,
                      paths({"config", "runtime.host"}, vm_state_paths()), custom_values),
      with_state(load_vm, vm_state_fields), out.vms);
  if (sent) {
    const std::vector<vim::Mor> hosts = of_type(entities, vim::kHostSystem);
    sent = read_records(
        reader,
        summary_request(vim::kHostSystem, hosts,
                        paths({"config.name", "hardware.numCpuThreads"}, host_state_paths()),
                        custom_values),
        with_state(load_host, host_state_fields), out.hosts);
  }
  if (!sent) {
    report::write_bare_failure(ctx.out, sent.error().text);
    return std::nullopt;
  }
  out.vanished = reader.vanished();
  return out;
}

}  // namespace inventory
