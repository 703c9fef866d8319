#include "util/system_error.h"

#include <cstring>

#include "util/text.h"

namespace util {

std::string system_error_text(int error) { return ascii_lowercase(std::strerror(error)); }

}  // namespace util
