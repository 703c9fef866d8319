#include "support/tls_files.h"

#include <fstream>
#include <vector>

#include "support/process.h"

namespace testsupport {

std::expected<TlsFiles, std::string> make_tls_files(const std::string& dir) {
  TlsFiles files{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key"};
  const std::string log = dir + "/openssl.log";
  const std::string ca_key = dir + "/ca.key";
  const std::string request = dir + "/server.csr";
  const std::string extensions = dir + "/server.ext";
  std::ofstream(extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", ca_key, "-out", files.ca, "-days", "2", "-subj",
       "/CN=vc2influx test CA"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", files.key, "-out", request, "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", request, "-CA", files.ca, "-CAkey", ca_key,
       "-CAcreateserial", "-days", "2", "-out", files.certificate, "-extfile", extensions},
  };
  for (const auto& step : steps) {
    if (auto done = run(step, log); !done) return std::unexpected(done.error());
  }
  return files;
}

}  // namespace testsupport
