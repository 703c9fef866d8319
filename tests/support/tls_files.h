#pragma once

#include <expected>
#include <string>

// A CA and a server certificate for 127.0.0.1 and localhost, made with the openssl command.
namespace testsupport {

struct TlsFiles {
  std::string ca;           // PEM of the CA, for SSL_CERT_FILE
  std::string certificate;  // PEM of the server certificate
  std::string key;          // PEM of its key
};

// Writes the files into `dir` (which must exist).
std::expected<TlsFiles, std::string> make_tls_files(const std::string& dir);

}  // namespace testsupport
