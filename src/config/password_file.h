#pragma once

#include <expected>
#include <string>

namespace config {

// The most a password file may hold; anything larger is not a password.
inline constexpr size_t kMaxPasswordFileBytes = 64 * 1024;

// The password kept in the file at `path` (a PasswordFile key): its bytes as they stand, without
// one trailing line break ("\n" or "\r\n"). Only a regular file is read, so that a FIFO or a
// device cannot hold the pass up. The error names the path and the reason, never the content:
// "open PATH: permission denied", "read PATH: is a directory", "read PATH: not a regular file",
// "read PATH: larger than 65536 bytes".
std::expected<std::string, std::string> read_password_file(const std::string& path);

}  // namespace config
