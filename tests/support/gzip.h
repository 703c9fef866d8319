#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// `packed` unpacked as gzip (one or more members); nothing when it is not gzip.
std::optional<std::string> gunzip(std::string_view packed);

}  // namespace testsupport
