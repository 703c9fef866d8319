#include "http/ca_file.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "util/open_file.h"

namespace http {

std::expected<void, std::string> check_ca_file(const std::string& path) {
  std::expected<util::Descriptor, util::OpenFailure> fd =
      util::open_for_reading(path, util::Readable::regular_files);
  if (!fd) return std::unexpected(util::failure_text(path, fd.error()));
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_fd(fd->get(), BIO_NOCLOSE), BIO_free);
  if (!file) {
    ERR_clear_error();
    return std::unexpected("read " + path + ": out of memory");
  }
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  ERR_clear_error();
  if (!certificate) return std::unexpected(path + " holds no PEM certificate");
  return {};
}

}  // namespace http
