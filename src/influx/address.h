#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "influx/point.h"

// The InfluxDB server address: a small URL parser that reads an address as URL parsers
// commonly do (a leading "word:" is a scheme, so "localhost:8086" has the scheme "localhost").
namespace influx {

struct Address {
  std::string scheme;  // lower case; empty when the text has none
  bool has_userinfo = false;
  std::string user;  // percent-decoded
  std::string password;
  std::string host;   // as written, with the port: "127.0.0.1:8086", "[::1]:8086"
  std::string path;   // as written
  std::string query;  // as written, without the "?"
};

// Errors read `parse "<address>": <reason>`, the address shown without its password.
std::expected<Address, std::string> parse_address(std::string_view text);

// The address as its parse errors show it: the password of the user information becomes
// "xxxxx" ("http://u:p@h" -> "http://u:xxxxx@h"); a user without a password stays.
std::string with_password_masked(std::string_view url);

// The write URL: path "/write"; the address's own query parameters kept, except those named
// db, precision, rp and consistency, which are set from the arguments (rp and consistency
// empty). No user information: credentials go in a header.
std::string write_url(const Address& address, std::string_view database,
                      std::string_view precision);

// Percent-encodes everything but letters, digits and -_.~.
std::string query_escape(std::string_view text);

}  // namespace influx
