#include "vcenter/address.h"

#include <optional>
#include <utility>

#include "util/authority.h"
#include "util/text.h"

namespace vcenter {
namespace {

constexpr std::string_view kScheme = "https://";

std::string parse_error(std::string_view address, std::string_view reason) {
  return "parse \"" + with_user_info_masked(address) + "\": " + std::string(reason);
}

// True when `part` (a view into `address`) lies wholly after the address's last "@".
bool shown_in_mask(std::string_view address, std::string_view part) {
  size_t at = address.rfind('@');
  return at == std::string_view::npos || static_cast<size_t>(part.data() - address.data()) > at;
}

}  // namespace

std::string with_user_info_masked(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string shown(address.starts_with(kScheme) ? kScheme : "");
  shown += "***";
  shown += address.substr(at);
  return shown;
}

std::string connection_address(const config::VCenter& vc) {
  return std::string(kScheme) + vc.Username + ":" + vc.Password + "@" + vc.Hostname + "/sdk";
}

std::expected<Address, std::string> parse_address(std::string_view address) {
  std::string_view rest = address.substr(0, address.find_first_of("#?"));
  if (!rest.starts_with(kScheme)) {
    return std::unexpected(parse_error(address, "missing \"https://\" scheme"));
  }
  rest.remove_prefix(kScheme.size());

  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);

  Address result;
  const util::Authority parts = util::split_authority(authority);
  if (parts.has_user_info) {
    std::optional<std::string> decoded_user = util::percent_decode(parts.user);
    if (!decoded_user) {
      return std::unexpected(parse_error(address, "invalid URL escape in user name"));
    }
    std::optional<std::string> decoded_password = util::percent_decode(parts.password);
    if (!decoded_password) {
      return std::unexpected(parse_error(address, "invalid URL escape in password"));
    }
    result.user = std::move(*decoded_user);
    result.password = std::move(*decoded_password);
  }

  // An unclosed "[" is no IPv6 host here: its port follows the last ":" all the same.
  const std::string_view host = parts.host;
  const std::string_view port = parts.port;
  if (!util::all_ascii_digits(port)) {
    std::string reason = "invalid port";
    if (shown_in_mask(address, port)) reason += " \":" + std::string(port) + "\"";
    return std::unexpected(parse_error(address, reason + " after host"));
  }

  result.url = std::string(kScheme) + std::string(host);
  if (!port.empty()) result.url += ":" + std::string(port);
  result.url += path;
  return result;
}

bool host_missing(const Address& address) {
  std::string_view rest = address.url;
  if (rest.starts_with(kScheme)) rest.remove_prefix(kScheme.size());
  return rest.empty() || rest.front() == '/' || rest.front() == ':';
}

std::expected<Address, std::string> parse_connection_address(const config::VCenter& vc) {
  std::string address = connection_address(vc);
  std::expected<Address, std::string> parsed = parse_address(address);
  if (!parsed) return parsed;
  constexpr std::string_view kBreakers = "/?#";
  if (vc.Username.find_first_of(kBreakers) != std::string::npos ||
      vc.Password.find_first_of(kBreakers) != std::string::npos) {
    return std::unexpected(
        parse_error(address, "user name or password contains \"/\", \"?\" or \"#\""));
  }
  return parsed;
}

}  // namespace vcenter
