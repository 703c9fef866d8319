#pragma once

#include <cstddef>
#include <string_view>

namespace bench {

// Parses `body` with expat, namespace processing on as the collector has it, and handlers that
// do nothing, fed in pieces of `chunk` bytes: the least an expat-based client spends on it.
// False when the body is not well-formed.
bool parse_with_empty_handlers(std::string_view body, size_t chunk);

}  // namespace bench
