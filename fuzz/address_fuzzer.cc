// Any bytes as user name, password and host: the address is parsed or refused, never a crash,
// and no error text ever carries the password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vcenter/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // Three pieces separated by NUL bytes; a missing piece is empty.
  config::VCenter vc;
  size_t a = in.find('\0');
  vc.Username = std::string(in.substr(0, a));
  if (a != std::string_view::npos) {
    std::string_view rest = in.substr(a + 1);
    size_t b = rest.find('\0');
    vc.Password = std::string(rest.substr(0, b));
    if (b != std::string_view::npos) vc.Hostname = std::string(rest.substr(b + 1));
  }
  // Every password ends in a marker that no fixed text holds: wherever the password leaks into
  // an error text, its marker does too (unless the user or host name carries it as well).
  const std::string marker = "\x01Zq9xW";
  vc.Password += marker;
  const bool elsewhere = vc.Username.find(marker) != std::string::npos ||
                         vc.Hostname.find(marker) != std::string::npos;
  auto parsed = vcenter::parse_connection_address(vc);
  if (!parsed && !elsewhere && parsed.error().find(marker) != std::string::npos) std::abort();
  (void)vcenter::parse_address(in);
  return 0;
}
