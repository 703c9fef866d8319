#pragma once

#include <string>
#include <utility>

#include "config/config.h"

namespace vcenter {

// A vCenter entry of the configuration.
inline config::VCenter vcenter(std::string host, std::string user, std::string password) {
  config::VCenter vc;
  vc.Hostname = std::move(host);
  vc.Username = std::move(user);
  vc.Password = std::move(password);
  return vc;
}

}  // namespace vcenter
