#pragma once

#include <expected>
#include <string>

namespace http {

// Whether `path` (a CAFile key) can serve as the CAs of a server: a regular file that holds at
// least one PEM certificate OpenSSL reads. The error names the path and the reason:
// "open PATH: no such file or directory", "read PATH: not a regular file",
// "PATH holds no PEM certificate".
std::expected<void, std::string> check_ca_file(const std::string& path);

}  // namespace http
