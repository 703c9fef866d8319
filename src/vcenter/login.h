#pragma once

#include <expected>
#include <string>

#include "vcenter/address.h"
#include "vcenter/target.h"

namespace vcenter {

// Why a login cannot be tried or failed: the first line of its report and the error's text.
struct LoginFailure {
  const char* heading;
  std::string error;
};

// The connection address without the password of a PasswordFile, which login_address adds as
// it stands: it is no part of the address, so it needs no escapes, and Password is not used at
// all.
std::expected<Address, std::string> parse_login_address(const Login& login);

// Where a session goes and whom it logs in as, for the SOAP and the REST session alike: the
// connection address parsed, the password of a password file added, a CA file checked.
std::expected<Address, LoginFailure> login_address(const Login& login);

}  // namespace vcenter
