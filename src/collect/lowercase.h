#pragma once

#include <string>
#include <string_view>

namespace collect {

// The Unicode simple lowercase mapping, character by character, on UTF-8 text. Bytes that are
// not valid UTF-8 are kept as they are.
std::string lowercase(std::string_view text);
// The same, appended to `out`.
void append_lowercase(std::string& out, std::string_view text);

}  // namespace collect
