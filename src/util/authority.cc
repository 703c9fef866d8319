#include "util/authority.h"

#include <algorithm>

namespace util {

Authority split_authority(std::string_view authority) {
  Authority parts;
  parts.host_port = authority;
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user_info = authority.substr(0, at);
    size_t colon = user_info.find(':');
    parts.has_user_info = true;
    parts.user = user_info.substr(0, colon);
    if (colon != std::string_view::npos) parts.password = user_info.substr(colon + 1);
    parts.host_port = authority.substr(at + 1);
  }
  // The port follows the last ":", or the last ":" after the "]" of a bracketed IPv6 host.
  std::string_view host_port = parts.host_port;
  size_t port_from = 0;
  if (host_port.starts_with('[')) {
    size_t close = host_port.find(']');
    if (close == std::string_view::npos) {
      parts.unclosed_bracket = true;
    } else {
      port_from = close + 1;
    }
  }
  size_t colon = host_port.rfind(':');
  parts.host = host_port;
  if (colon != std::string_view::npos && colon >= port_from) {
    parts.has_port = true;
    parts.port = host_port.substr(colon + 1);
    parts.host = host_port.substr(0, colon);
  }
  return parts;
}

std::string without_user_info(std::string_view url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  Authority parts = split_authority(url.substr(start, end - start));
  if (!parts.has_user_info) return std::string(url);
  return std::string(url.substr(0, start)).append(parts.host_port).append(url.substr(end));
}

}  // namespace util
