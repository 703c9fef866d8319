#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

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

// A query parameter the writer sets: its name and its value, which is percent-encoded.
struct Parameter {
  std::string_view name;
  std::string_view value;
};

// The write URL: the address's path replaced by `path`; the address's own query parameters
// kept, except those named as one of `own` is, whose values come from `own`, in its order,
// after the kept ones. No user information: credentials go in a header.
std::string write_url(const Address& address, std::string_view path,
                      std::span<const Parameter> own);

// Percent-encodes everything but letters, digits and -_.~.
std::string query_escape(std::string_view text);

}  // namespace influx
