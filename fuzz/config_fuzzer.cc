// Any bytes as a configuration file: reading must end with a record and maybe an error, never a
// crash, a hang or a leak; read as -check reads it, with the same record and that error among
// its problems.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  config::ReadResult result = config::read_configuration(in);
  // As -check reads it: every problem kept, unknown keys with the nearest known one. The record
  // and the first error are the same either way.
  std::istringstream again(text);
  config::ReadResult checked = config::read_configuration(again, config::Problems::all);
  if (checked.config != result.config || checked.error != result.error) __builtin_trap();
  if (!result.error.empty() && std::find(checked.problems.begin(), checked.problems.end(),
                                         result.error) == checked.problems.end()) {
    __builtin_trap();
  }
  return 0;
}
