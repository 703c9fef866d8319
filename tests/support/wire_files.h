#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process.h"

namespace testsupport {

// A captured (or hand-made) SOAP request or answer of tests/wire by its file name; a missing
// one fails the test.
inline std::string wire_file(const std::string& name) {
  std::string path = std::string(VC2INFLUX_WIRE_DIR) + "/" + name;
  if (!std::filesystem::exists(path)) ADD_FAILURE() << "missing wire file " << name;
  return read_file(path);
}

}  // namespace testsupport
