#include "vcenter/counters.h"

#include <optional>
#include <utility>
#include <vector>

#include "report/forms.h"
#include "report/log_texts.h"
#include "vcenter/catalogue.h"

namespace vcenter {
namespace {

// All properties of the performance manager; only perfCounter is kept.
vim::Result<std::vector<vim::PerfCounterInfo>> read_catalogue(Session& session) {
  const vim::ServiceContent& content = session.content();
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(vim::PropertySpec{content.perfManager.type, true, {}});
  spec.objectSet.push_back(vim::ObjectSpec{content.perfManager, false});

  std::vector<vim::PerfCounterInfo> counters;
  auto sink = [&counters](vim::ObjectContent&& object) -> vim::Result<void> {
    for (const vim::MissingProperty& missing : object.missingSet) {
      if (missing.path == "perfCounter") return vim::fail(missing.fault);
    }
    for (const vim::DynamicProperty& prop : object.propSet) {
      if (prop.name != "perfCounter") continue;
      vim::Result<std::vector<vim::PerfCounterInfo>> decoded = decode_counters(prop.val);
      if (!decoded) return std::unexpected(decoded.error());
      counters = std::move(*decoded);
    }
    return {};
  };
  vim::Result<void> done =
      session.client().RetrieveProperties(content.propertyCollector, spec, sink);
  if (!done) return std::unexpected(done.error());
  return counters;
}

}  // namespace

std::optional<std::vector<config::MetricGroup>> resolve_counters(
    const config::VCenter& vc, const config::Configuration& cfg, const util::Context& ctx,
    const ClientFactory& factory, std::vector<std::string>* missing) {
  // The session logs out when it goes out of scope, on every way out.
  std::optional<Session> session = connect(login_of(vc), ctx, factory);
  if (!session) return std::nullopt;
  vim::Result<std::vector<vim::PerfCounterInfo>> catalogue = read_catalogue(*session);
  if (!catalogue) {
    report::log_failure(ctx.errlog, {report::kCannotGetPerfManager}, catalogue.error().text);
    return std::nullopt;
  }
  std::vector<config::MetricGroup> groups = vc.MetricGroups;
  file_counters(groups, cfg.Metrics, *catalogue);
  if (missing != nullptr) *missing = missing_counters(cfg.Metrics, *catalogue);
  return groups;
}

}  // namespace vcenter
