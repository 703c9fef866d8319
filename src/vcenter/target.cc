#include "vcenter/target.h"

#include <utility>

namespace vcenter {

Login login_of(const config::VCenter& entry) {
  return Login{.address = entry.Hostname,
               .user = entry.Username,
               .password = entry.Password,
               .password_file = entry.PasswordFile,
               .ca_file = entry.CAFile};
}

Target make_target(const config::VCenter& entry, std::vector<config::MetricGroup> groups) {
  Target target{.login = login_of(entry), .groups = std::move(groups), .limits = {}};
  target.limits.elements = entry.RequestLimits.Elements.value_or(target.limits.elements);
  target.limits.bytes = entry.RequestLimits.Bytes.value_or(target.limits.bytes);
  return target;
}

}  // namespace vcenter
