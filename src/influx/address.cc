#include "influx/address.h"

#include <algorithm>
#include <optional>

#include "util/authority.h"
#include "util/text.h"

namespace influx {
namespace {

// Checks the port after the host: nothing, or a colon and digits; nothing may stand between a
// bracketed host's "]" and that colon. Returns the reason if not.
std::optional<std::string> port_problem(const util::Authority& parts) {
  if (parts.unclosed_bracket) return "missing ']' in host";
  std::string_view after = parts.host_port.substr(parts.host.size());
  if (parts.host.starts_with('[')) after = parts.host_port.substr(parts.host.find(']') + 1);
  if (after.empty() || (after[0] == ':' && util::all_ascii_digits(after.substr(1)))) {
    return std::nullopt;
  }
  return "invalid port " + util::quote(after) + " after host";
}

bool is_own_parameter(std::string_view pair, std::span<const Parameter> own) {
  std::string_view key = pair.substr(0, pair.find('='));
  std::string plain(key);
  for (char& c : plain) {
    if (c == '+') c = ' ';
  }
  std::string decoded = util::percent_decode(plain).value_or(plain);
  return std::ranges::any_of(own, [&](const Parameter& p) { return p.name == decoded; });
}

}  // namespace

std::string with_password_masked(std::string_view url) {
  size_t start = 0;
  size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos && scheme_end < url.find('/')) {
    start = scheme_end + 3;
  } else if (url.starts_with("//")) {
    start = 2;
  }
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string shown(url.substr(0, start + colon + 1));
  shown += "xxxxx";
  shown += url.substr(start + at);
  return shown;
}

std::expected<Address, std::string> parse_address(std::string_view text) {
  auto fail = [text](std::string_view reason) {
    return std::unexpected("parse " + util::quote(with_password_masked(text)) + ": " +
                           std::string(reason));
  };
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("invalid control character in URL");
  }

  Address address;
  std::string_view rest = text.substr(0, text.find('#'));
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (util::is_ascii_letter(c)) continue;
    if (i > 0 && (util::is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      address.scheme = util::ascii_lowercase(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
    break;
  }
  if (size_t mark = rest.find('?'); mark != std::string_view::npos) {
    address.query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }

  if (!rest.starts_with('/')) {
    // "scheme:opaque" has neither host nor path; without a scheme a colon here is ambiguous.
    if (!address.scheme.empty()) return address;
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return fail("first path segment in URL cannot contain colon");
    }
  }
  if (rest.starts_with("//") && (!address.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2, rest.find('/', 2) - 2);
    rest.remove_prefix(2 + authority.size());
    const util::Authority parts = util::split_authority(authority);
    if (parts.has_user_info) {
      auto user = util::percent_decode(parts.user);
      auto password = util::percent_decode(parts.password);
      // The escape itself may be part of the password, so it is not shown.
      if (!user || !password) return fail("invalid URL escape in user information");
      address.has_userinfo = true;
      address.user = std::move(*user);
      address.password = std::move(*password);
    }
    if (auto problem = port_problem(parts)) return fail(*problem);
    if (auto escape = util::bad_percent_escape(parts.host_port)) {
      return fail("invalid URL escape " + util::quote(*escape));
    }
    address.host = parts.host_port;
  }
  if (auto escape = util::bad_percent_escape(rest))
    return fail("invalid URL escape " + util::quote(*escape));
  address.path = rest;
  return address;
}

std::string query_escape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (util::is_ascii_letter(c) || util::is_ascii_digit(c) || c == '-' || c == '_' || c == '.' ||
        c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string write_url(const Address& address, std::string_view path,
                      std::span<const Parameter> own) {
  std::string url = address.scheme + "://" + address.host + std::string(path) + "?";
  std::string_view query = address.query;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || is_own_parameter(pair, own)) continue;
    url.append(pair);
    url += '&';
  }
  for (size_t i = 0; i < own.size(); ++i) {
    if (i > 0) url += '&';
    url += std::string(own[i].name) + "=" + query_escape(own[i].value);
  }
  return url;
}

}  // namespace influx
