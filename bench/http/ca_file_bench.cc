// A CA file is read and parsed once per run, and every TLS handshake of the run verifies
// against what that read found. Targets: a 10 MB file whose one certificate comes last is
// checked in well under 0.5 s (it took 8 s read a byte a system call); a bundle of 10,000
// certificates is parsed in about a second (adding them to a store one by one took more than
// two more), and a handshake verified against it stays in milliseconds, far from the
// handshake's 10 s.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "http/ca_file.h"
#include "http/client.h"
#include "support/process.h"
#include "support/tls_files.h"

namespace {

constexpr int kBundleCertificates = 10'000;

// A self-signed CA certificate of `key` named `name`, as PEM.
std::string self_signed(EVP_PKEY* key, const std::string& name, long serial) {
  std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate.get(), subject);
  X509_set_pubkey(certificate.get(), key);
  X509_sign(certificate.get(), key, EVP_sha256());
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(out.get(), certificate.get());
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// The files of the benchmarks, made once: a CA and a server certificate it issued, the 10 MB
// file and the bundle (each with that CA last), and the server presenting the certificate.
struct Files {
  testsupport::TempDir dir{"vc2influx-ca-bench-"};
  testsupport::TlsFiles tls;
  std::string large, bundle, url;
  std::unique_ptr<testsupport::Process> server;
  int next_link = 0;

  Files() {
    tls = *testsupport::make_tls_files(dir.path());
    const std::string ca = testsupport::read_file(tls.ca);
    std::string filler;
    for (size_t line = 0; filler.size() < 10'000'000; ++line) filler += std::string(79, 'x') + "\n";
    large = dir.write("large.pem", filler + ca);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::string certificates;
    for (int i = 0; i < kBundleCertificates; ++i) {
      certificates += self_signed(key.get(), "filler CA " + std::to_string(i), i + 1);
    }
    bundle = dir.write("bundle.pem", certificates + ca);
    const int port = testsupport::free_port();
    server = std::move(*testsupport::Process::spawn(
        {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
         tls.certificate, "-key", tls.key, "-www", "-quiet"},
        dir.path() + "/server.log"));
    testsupport::wait_for_port(port, 10);
    url = "https://127.0.0.1:" + std::to_string(port) + "/";
  }

  // Another path to `file`: each path is read once, so each iteration reads through a new one.
  std::string fresh_path(const std::string& file) {
    const std::string link = dir.path() + "/link" + std::to_string(next_link++) + ".pem";
    std::filesystem::create_symlink(file, link);
    return link;
  }
};

Files& files() {
  static Files made;
  return made;
}

void check(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    const std::string path = files().fresh_path(file);
    if (!http::check_ca_file(path)) state.SkipWithError("the CA file was refused");
  }
}

void BM_CheckLargeFileWithItsCertificateLast(benchmark::State& state) {
  check(state, files().large);
}
BENCHMARK(BM_CheckLargeFileWithItsCertificateLast)->Unit(benchmark::kMillisecond);

void BM_CheckBundleOf10000Certificates(benchmark::State& state) { check(state, files().bundle); }
BENCHMARK(BM_CheckBundleOf10000Certificates)->Unit(benchmark::kMillisecond)->Iterations(3);

// A new client each time, so each request makes its own TLS handshake.
void BM_HandshakeVerifiedAgainstTheBundle(benchmark::State& state) {
  http::Settings settings;
  settings.ca_file = files().bundle;
  if (!http::check_ca_file(settings.ca_file)) state.SkipWithError("the CA file was refused");
  http::Request request;
  request.method = "GET";
  request.url = files().url;
  for (auto _ : state) {
    auto client = http::make_curl_client(settings);
    auto got = client->perform(request, nullptr, [](std::string_view) { return true; });
    if (!got) state.SkipWithError(got.error().c_str());
  }
}
BENCHMARK(BM_HandshakeVerifiedAgainstTheBundle)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
