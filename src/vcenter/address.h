#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "config/config.h"

namespace vcenter {

// What a connection address gives: where the requests go and who logs in.
struct Address {
  std::string url;       // https://host[:port]/path, without user information
  std::string user;      // percent-decoded
  std::string password;  // percent-decoded
  bool operator==(const Address&) const = default;
};

// "https://" + Username + ":" + Password + "@" + Hostname + "/sdk". Nothing is escaped, so
// "/", "?", "#" and "@" in the pieces change how the address splits.
std::string connection_address(const config::VCenter& vc);

// Splits a connection address into server URL, user and password. An error text never shows
// any part of the address before its last "@", where the password stands.
std::expected<Address, std::string> parse_address(std::string_view address);

// The address as its parse errors show it: everything between "https://" and the address's
// last "@" becomes "***", since the password (and whatever it broke off) stands there, wherever
// that "@" is.
std::string with_user_info_masked(std::string_view address);

// True when the server URL names no host ("https:///sdk", "https://:443/sdk"). The HTTPS
// stack would otherwise read the path as the host name and look "sdk" up.
bool host_missing(const Address& address);

// The connection address of `vc`, parsed. A user name or password holding "/", "?" or "#"
// always splits the address before its "@", which would send the rest of the user information
// to whatever host the split yields; such an address is refused instead.
std::expected<Address, std::string> parse_connection_address(const config::VCenter& vc);

}  // namespace vcenter
