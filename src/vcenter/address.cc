#include "vcenter/address.h"

namespace vcenter {
namespace {

constexpr std::string_view kScheme = "https://";

// The address as error texts show it: everything between the scheme and the last "@" is
// replaced, since the password (and whatever it broke off) stands there.
std::string masked(std::string_view address) {
  size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  std::string shown(address.starts_with(kScheme) ? kScheme : "");
  shown += "***";
  shown += address.substr(at);
  return shown;
}

std::string parse_error(std::string_view address, std::string_view reason) {
  return "parse \"" + masked(address) + "\": " + std::string(reason);
}

// True when `part` (a view into `address`) lies wholly after the address's last "@".
bool shown_in_mask(std::string_view address, std::string_view part) {
  size_t at = address.rfind('@');
  return at == std::string_view::npos || static_cast<size_t>(part.data() - address.data()) > at;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes every "%" and two hex digits; any other "%" fails. Nothing else is touched.
bool percent_decode(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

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
  std::string_view host = authority;
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    host = authority.substr(at + 1);
    size_t colon = userinfo.find(':');
    std::string_view user = userinfo.substr(0, colon);
    std::string_view password = colon == std::string_view::npos ? "" : userinfo.substr(colon + 1);
    if (!percent_decode(user, result.user)) {
      return std::unexpected(parse_error(address, "invalid URL escape in user name"));
    }
    if (!percent_decode(password, result.password)) {
      return std::unexpected(parse_error(address, "invalid URL escape in password"));
    }
  }

  // The port follows the last ":", or the last ":" after "]" of a bracketed IPv6 host.
  size_t port_from = 0;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close != std::string_view::npos) port_from = close + 1;
  }
  size_t colon = host.rfind(':');
  std::string_view port;
  if (colon != std::string_view::npos && colon >= port_from) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (!all_digits(port)) {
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
