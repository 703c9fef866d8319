#include "util/output.h"

#include <unistd.h>

#include <cerrno>

namespace util {

void FdOutput::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(m_fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      m_failed = true;  // nowhere to report to here: whoever needs the text asks
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace util
