#pragma once

#include <string>

namespace util {

// The system's text for an errno value in lower case, as in "open PATH: no such file or
// directory".
std::string system_error_text(int error);

}  // namespace util
