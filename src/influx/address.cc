#include "influx/address.h"

#include <optional>

namespace influx {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// In double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The address as error texts show it: a password in the user information becomes "xxxxx".
std::string shown_address(std::string_view text) {
  size_t start = 0;
  size_t scheme_end = text.find("://");
  if (scheme_end != std::string_view::npos && scheme_end < text.find('/')) {
    start = scheme_end + 3;
  } else if (text.starts_with("//")) {
    start = 2;
  }
  size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return quoted(text);
  size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return quoted(text);
  std::string shown(text.substr(0, start + colon + 1));
  shown += "xxxxx";
  shown += text.substr(start + at);
  return quoted(shown);
}

// Decodes %XX escapes; nothing when one is malformed.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2])) return std::nullopt;
    out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
    i += 2;
  }
  return out;
}

// The first malformed %XX escape (at most three characters), or nothing.
std::optional<std::string_view> bad_escape(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      i += 2;
      continue;
    }
    return text.substr(i, 3);
  }
  return std::nullopt;
}

// Checks the port after the host: nothing, or a colon and digits. Returns the reason if not.
std::optional<std::string> port_problem(std::string_view host) {
  std::string_view after;
  if (host.starts_with('[')) {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    after = host.substr(close + 1);
  } else {
    size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    after = host.substr(colon);
  }
  if (after.empty() || (after[0] == ':' && all_digits(after.substr(1)))) return std::nullopt;
  return "invalid port " + quoted(after) + " after host";
}

bool is_own_parameter(std::string_view pair) {
  std::string_view key = pair.substr(0, pair.find('='));
  std::string plain(key);
  for (char& c : plain) {
    if (c == '+') c = ' ';
  }
  std::string decoded = percent_decode(plain).value_or(plain);
  return decoded == "db" || decoded == "precision" || decoded == "rp" || decoded == "consistency";
}

}  // namespace

std::expected<Address, Error> parse_address(std::string_view text) {
  auto fail = [text](std::string_view reason) {
    return std::unexpected(Error{"parse " + shown_address(text) + ": " + std::string(reason)});
  };
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("invalid control character in URL");
  }

  Address address;
  std::string_view rest = text.substr(0, text.find('#'));
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (is_letter(c)) continue;
    if (i > 0 && (is_digit(c) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return fail("missing protocol scheme");
      address.scheme = lowered(rest.substr(0, i));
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
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      size_t colon = userinfo.find(':');
      auto user = percent_decode(userinfo.substr(0, colon));
      auto password = percent_decode(colon == std::string_view::npos ? std::string_view()
                                                                     : userinfo.substr(colon + 1));
      // The escape itself may be part of the password, so it is not shown.
      if (!user || !password) return fail("invalid URL escape in user information");
      address.has_userinfo = true;
      address.user = std::move(*user);
      address.password = std::move(*password);
      authority.remove_prefix(at + 1);
    }
    if (auto problem = port_problem(authority)) return fail(*problem);
    if (auto escape = bad_escape(authority)) return fail("invalid URL escape " + quoted(*escape));
    address.host = authority;
  }
  if (auto escape = bad_escape(rest)) return fail("invalid URL escape " + quoted(*escape));
  address.path = rest;
  return address;
}

std::string query_escape(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (is_letter(c) || is_digit(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string write_url(const Address& address, std::string_view database,
                      std::string_view precision) {
  std::string url = address.scheme + "://" + address.host + "/write?";
  std::string_view query = address.query;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || is_own_parameter(pair)) continue;
    url.append(pair);
    url += '&';
  }
  url += "db=" + query_escape(database) + "&precision=" + query_escape(precision) +
         "&rp=&consistency=";
  return url;
}

}  // namespace influx
