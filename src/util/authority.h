#pragma once

#include <string>
#include <string_view>

namespace util {

// A URL's authority ("user:password@host:port") split into its parts, as views into it, before
// any decoding or checking; each address parser applies its own rules to them.
struct Authority {
  bool has_user_info = false;     // an "@" stands in it; the user information ends at the last one
  std::string_view user;          // the user information up to its first ":"
  std::string_view password;      // after that ":"; empty without one
  std::string_view host_port;     // what follows the user information
  std::string_view host;          // host_port up to the port's ":"
  bool has_port = false;          // a ":" that no bracketed IPv6 host holds
  std::string_view port;          // after the last such ":"
  bool unclosed_bracket = false;  // host_port begins with "[" and holds no "]"
};

Authority split_authority(std::string_view authority);

// The URL without its user information, as transport errors show it ("https://u:p@h/sdk" ->
// "https://h/sdk"): the authority (after "://", or from the start without one, up to the first
// "/", "?" or "#") keeps only what follows its last "@".
std::string without_user_info(std::string_view url);

}  // namespace util
