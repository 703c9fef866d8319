#include "vcenter/login.h"

#include <utility>

#include "config/password_file.h"
#include "http/ca_file.h"
#include "report/log_texts.h"

namespace vcenter {

std::expected<Address, std::string> parse_login_address(const Login& login) {
  config::VCenter entry;
  entry.Hostname = login.address;
  entry.Username = login.user;
  if (login.password_file.empty()) entry.Password = login.password;
  return parse_connection_address(entry);
}

std::expected<Address, LoginFailure> login_address(const Login& login) {
  std::expected<Address, std::string> address = parse_login_address(login);
  if (!address) return std::unexpected(LoginFailure{report::kCannotParseUrl, address.error()});
  if (!login.password_file.empty()) {
    std::expected<std::string, std::string> password =
        config::read_password_file(login.password_file);
    if (!password) return std::unexpected(LoginFailure{report::kCannotConnect, password.error()});
    // Whatever a ":" in the user name gave to the password comes first, as with Password.
    address->password += *password;
  }
  // The factory's client trusts that file alone; one it could not use would fail every
  // request with a less plain text.
  if (!login.ca_file.empty()) {
    if (auto usable = http::check_ca_file(login.ca_file); !usable) {
      return std::unexpected(LoginFailure{report::kCannotConnect, usable.error()});
    }
  }
  return std::move(*address);
}

}  // namespace vcenter
