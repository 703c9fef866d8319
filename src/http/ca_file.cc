#include "http/ca_file.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "util/system_error.h"

namespace http {

std::expected<void, std::string> check_ca_file(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected("open " + path + ": " + util::system_error_text(errno));
  }
  // Opening a FIFO would wait for a writer.
  if (S_ISDIR(info.st_mode)) {
    return std::unexpected("read " + path + ": " + util::system_error_text(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected("read " + path + ": not a regular file");
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), BIO_free);
  if (!file) {
    ERR_clear_error();
    return std::unexpected("open " + path + ": " + util::system_error_text(errno));
  }
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  ERR_clear_error();
  if (!certificate) return std::unexpected(path + " holds no PEM certificate");
  return {};
}

}  // namespace http
