#include "http/ca_file.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <memory>

#include "util/open_file.h"
#include "util/stop_signal.h"

namespace http {
namespace {

using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

// Every certificate of `pem`, in a store sorted once. X509_STORE_add_cert looks for a duplicate
// first, which sorts the store's objects after every addition: 10,000 certificates took more than
// two seconds that way. A duplicate added here is harmless.
std::expected<Store, std::string> parse(const std::string& pem, const std::string& path) {
  Store store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> text(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!store || !text) return std::unexpected("read " + path + ": out of memory");
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  size_t certificates = 0;
  ERR_clear_error();
  while (X509* read = PEM_read_bio_X509_AUX(text.get(), nullptr, nullptr, nullptr)) {
    std::unique_ptr<X509, decltype(&X509_free)> certificate(read, X509_free);
    if (int signal = util::stop_signal(); signal != 0) {
      ERR_clear_error();
      return std::unexpected("read " + path + ": stopped by " + util::signal_name(signal));
    }
    X509_OBJECT* object = X509_OBJECT_new();
    if (object == nullptr || X509_OBJECT_set1_X509(object, certificate.get()) != 1 ||
        sk_X509_OBJECT_push(objects, object) == 0) {
      X509_OBJECT_free(object);
      ERR_clear_error();
      return std::unexpected("read " + path + ": out of memory");
    }
    ++certificates;
  }
  // The end of the text shows as a missing start line; anything else is a broken certificate.
  const unsigned long error = ERR_peek_last_error();
  ERR_clear_error();
  if (ERR_GET_LIB(error) != ERR_LIB_PEM || ERR_GET_REASON(error) != PEM_R_NO_START_LINE) {
    return std::unexpected(path + " holds a PEM block OpenSSL cannot read");
  }
  if (certificates == 0) return std::unexpected(path + " holds no PEM certificate");
  sk_X509_OBJECT_sort(objects);
  // As libcurl sets up its own stores: a CA file may hold an intermediate to stop at.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
  return store;
}

std::expected<Store, std::string> read_ca_file(const std::string& path) {
  std::expected<util::Descriptor, util::OpenFailure> fd =
      util::open_for_reading(path, util::Readable::regular_files);
  if (!fd) return std::unexpected(util::failure_text(path, fd.error()));
  std::expected<std::string, std::string> pem = util::read_all(*fd, path, kLargestCaFile);
  if (!pem) return std::unexpected(pem.error());
  return parse(*pem, path);
}

struct CaFile {
  Store store{nullptr, X509_STORE_free};
  std::expected<X509_STORE*, std::string> result;
};

}  // namespace

const std::expected<X509_STORE*, std::string>& trusted_certificates(const std::string& path) {
  // One run, one thread: the files read so far, by path, kept until the program ends.
  static std::map<std::string, CaFile> s_read;
  auto [at, added] = s_read.try_emplace(path);
  CaFile& file = at->second;
  if (added) {
    std::expected<Store, std::string> store = read_ca_file(path);
    if (store) {
      file.store = std::move(*store);
      file.result = file.store.get();
    } else {
      file.result = std::unexpected(std::move(store.error()));
    }
  }
  return file.result;
}

std::expected<void, std::string> check_ca_file(const std::string& path) {
  const std::expected<X509_STORE*, std::string>& store = trusted_certificates(path);
  if (!store) return std::unexpected(store.error());
  return {};
}

}  // namespace http
