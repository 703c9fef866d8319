#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "vim/types.h"

namespace vcenter {

// Where a vCenter is and who logs in there, as its configuration entry says.
struct Login {
  std::string address;        // Hostname, with the user information it may hold
  std::string user;           // Username
  std::string password;       // Password; not used when a password file is named
  std::string password_file;  // PasswordFile, read at each login
  std::string ca_file;        // CAFile: when named, all the server is trusted by
};

Login login_of(const config::VCenter& entry);

// What one vCenter's collection run needs, made once before the run from its configuration
// entry and the groups its counters were resolved into. The configuration stays what the file
// said; the run reads this instead.
struct Target {
  Login login;
  std::vector<config::MetricGroup> groups;  // with the server's counter keys filed in
  vim::RequestLimits limits;                // the entry's, a default vCenter's where it sets none

  // The vCenter's name in log lines and points: its address as configured.
  const std::string& name() const { return login.address; }
};

Target make_target(const config::VCenter& entry, std::vector<config::MetricGroup> groups);

}  // namespace vcenter
