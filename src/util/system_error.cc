#include "util/system_error.h"

#include <cctype>
#include <cstring>

namespace util {

std::string system_error_text(int error) {
  std::string text = std::strerror(error);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace util
