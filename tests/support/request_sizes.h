#pragma once

#include <cstdint>
#include <string_view>

#include "vim/requests.h"

// A request's size as vCenter measures it against its request limits.
namespace testsupport {

// Elements as a server counts them: every start tag.
inline uint64_t elements_in(std::string_view doc) {
  uint64_t n = 0;
  for (size_t at = doc.find('<'); at != std::string_view::npos; at = doc.find('<', at + 1)) {
    if (at + 1 < doc.size() && doc[at + 1] != '/' && doc[at + 1] != '?') ++n;
  }
  return n;
}

// The smallest limit whose margin (vim::within_margin) still lets `size` through in one request:
// one less in steps of 20 no longer does.
inline int64_t limit_for(uint64_t size) { return static_cast<int64_t>((size + 18) / 19 * 20); }

}  // namespace testsupport
