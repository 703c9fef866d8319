#pragma once

#include <cstddef>
#include <expected>
#include <string>

// OpenSSL's X509_STORE, which only the TLS set-up of a connection needs to know.
struct x509_store_st;

namespace http {

// The most bytes a CAFile may hold. Debian's bundle of every public root is 0.2 MB and 10,000
// certificates take some 10 MB; a larger file is no CA file but a mistake, and reading and
// parsing it would hold the pass.
inline constexpr size_t kLargestCaFile = 64 * 1024 * 1024;

// The certificates of the CAFile at `path` as a store that TLS connections verify their server
// against. The file is opened without blocking, read at once into memory and parsed the first
// time its path is asked for; every later call for the path gives what that one found, so that
// nothing opens the path again: a file changed or replaced by a FIFO afterwards changes nothing.
// The store lives as long as the program. Errors name the path and the reason: "open PATH: no
// such file or directory", "read PATH: not a regular file", "read PATH: larger than 67108864
// bytes", "read PATH: stopped by SIGTERM", "PATH holds no PEM certificate", "PATH holds a PEM
// block OpenSSL cannot read".
const std::expected<x509_store_st*, std::string>& trusted_certificates(const std::string& path);

// Whether `path` can serve as the CAs of a server: trusted_certificates(path) holds some.
std::expected<void, std::string> check_ca_file(const std::string& path);

}  // namespace http
