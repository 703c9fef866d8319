// Any bytes as a configuration file: reading must end with a record and maybe an error, never a
// crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  config::ReadResult result = config::read_configuration(in);
  (void)result;
  return 0;
}
