#include "util/descriptor.h"

#include <unistd.h>

namespace util {

Descriptor::~Descriptor() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace util
