// Certificate checks against `openssl s_server` with a CA and certificates made for the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "http/ca_file.h"
#include "http/client.h"
#include "support/process.h"
#include "support/scoped_env.h"

namespace http {
namespace {

using testsupport::Process;

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = testsupport::make_temp_dir("vc2influx-tls-");
    ASSERT_TRUE(dir) << dir.error();
    m_dir = *dir;
    ASSERT_NO_FATAL_FAILURE(make_ca("ca"));
    ASSERT_NO_FATAL_FAILURE(make_ca("own-ca"));
    ASSERT_NO_FATAL_FAILURE(make_certificate("good", "IP:127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(make_certificate("other", "DNS:elsewhere.invalid"));
    ASSERT_NO_FATAL_FAILURE(make_certificate("own", "IP:127.0.0.1", "own-ca"));
    std::filesystem::create_directory(path("roots"));
    std::filesystem::copy_file(path("ca.pem"), path("roots/ca.pem"));
    ASSERT_NO_FATAL_FAILURE(openssl({"rehash", path("roots")}));
  }

  void TearDown() override {
    m_servers.clear();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  std::string path(const std::string& name) const { return m_dir + "/" + name; }

  void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    auto done = testsupport::run(args, path("openssl.log"));
    ASSERT_TRUE(done) << done.error();
  }

  void make_ca(const std::string& name) {
    ASSERT_NO_FATAL_FAILURE(
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", path(name + ".key"), "-out", path(name + ".pem"), "-days",
                 "2", "-subj", "/CN=vc2influx test " + name}));
  }

  void make_certificate(const std::string& name, const std::string& alt_name,
                        const std::string& ca = "ca") {
    std::ofstream(path(name + ".ext")) << "subjectAltName=" << alt_name << "\n";
    ASSERT_NO_FATAL_FAILURE(openssl(
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name}));
    ASSERT_NO_FATAL_FAILURE(
        openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path(ca + ".pem"), "-CAkey",
                 path(ca + ".key"), "-CAcreateserial", "-days", "2", "-out", path(name + ".pem"),
                 "-extfile", path(name + ".ext")}));
  }

  // An HTTPS server presenting the certificate `name`; gives back its URL.
  std::string serve(const std::string& name) {
    int port = testsupport::free_port();
    auto server = Process::spawn(
        {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
         path(name + ".pem"), "-key", path(name + ".key"), "-www", "-quiet"},
        path(name + ".server.log"));
    EXPECT_TRUE(server) << server.error();
    if (!server) return "";
    m_servers.push_back(std::move(*server));
    EXPECT_TRUE(testsupport::wait_for_port(port, 10)) << "s_server did not start";
    return "https://127.0.0.1:" + std::to_string(port) + "/";
  }

  std::string m_dir;
  std::vector<std::unique_ptr<Process>> m_servers;
};

// A GET of `url` with `settings` fetches the page when `error` is empty, else fails with that
// transport error.
void expect_fetch(const std::string& url, Settings settings, const std::string& error) {
  auto client = make_curl_client(std::move(settings));
  Request request;
  request.method = "GET";
  request.url = url;
  std::string body;
  auto result = client->perform(request, nullptr, [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  if (error.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 200);
    EXPECT_FALSE(body.empty());
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Get \"" + url + "\": " + error);
  }
}

const std::string kNotTrusted =
    "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: unable to get "
    "local issuer certificate";

TEST_F(Tls, VerifiesTheChainAgainstTheConfiguredRootsAndTheHostName) {
  const std::string good = serve("good");
  const std::string other = serve("other");
  ASSERT_FALSE(good.empty() || other.empty());
  struct Case {
    std::string url;
    std::optional<std::string> cert_file = std::nullopt;
    std::optional<std::string> cert_dir = std::nullopt;
    std::string error = {};  // empty: the page is fetched
  };
  const Case cases[] = {
      {.url = good, .error = kNotTrusted},
      {.url = good, .cert_file = path("ca.pem")},
      {.url = good, .cert_dir = path("roots")},
      {.url = good,
       .cert_file = path("nothing-here.pem"),
       .error =
           "Problem with the SSL CA cert (path? access rights?): error setting certificate file: " +
           path("nothing-here.pem")},
      {.url = other,
       .cert_file = path("ca.pem"),
       .error =
           "SSL peer certificate or SSH remote key was not OK: SSL: no alternative certificate "
           "subject name matches target host name '127.0.0.1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.cert_file.value_or("-") + " " + c.cert_dir.value_or("-"));
    testsupport::ScopedEnv file("SSL_CERT_FILE", c.cert_file);
    testsupport::ScopedEnv dir("SSL_CERT_DIR", c.cert_dir);
    expect_fetch(c.url, {}, c.error);
  }
}

// A client's own CA file is all it trusts: the environment's roots count for other clients
// only, and the host name is still checked.
TEST_F(Tls, ACaFileAloneIsTrustedForItsClient) {
  const std::string good = serve("good");    // issued by ca
  const std::string own = serve("own");      // issued by own-ca
  const std::string other = serve("other");  // issued by ca for another name
  ASSERT_FALSE(good.empty() || own.empty() || other.empty());
  struct Case {
    std::string url;
    std::string ca_file;
    bool environment_trusts_ca = false;  // SSL_CERT_FILE and SSL_CERT_DIR name ca
    std::string error;                   // empty: the page is fetched
  };
  const Case cases[] = {
      {.url = own, .ca_file = path("own-ca.pem"), .error = ""},
      {.url = own, .ca_file = path("own-ca.pem"), .environment_trusts_ca = true, .error = ""},
      {.url = good, .ca_file = path("ca.pem"), .error = ""},
      {.url = good,
       .ca_file = path("own-ca.pem"),
       .environment_trusts_ca = true,
       .error = kNotTrusted},
      {.url = own, .ca_file = path("ca.pem"), .error = kNotTrusted},
      // A CA file that cannot be read trusts nothing, not the roots it would have replaced.
      {.url = good,
       .ca_file = path("missing.pem"),
       .environment_trusts_ca = true,
       .error = kNotTrusted},
      {.url = other,
       .ca_file = path("ca.pem"),
       .error = "SSL peer certificate or SSH remote key was not OK: SSL: no alternative "
                "certificate subject name matches target host name '127.0.0.1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.ca_file + (c.environment_trusts_ca ? " with env" : ""));
    std::optional<std::string> none;
    testsupport::ScopedEnv file("SSL_CERT_FILE", c.environment_trusts_ca ? path("ca.pem") : none);
    testsupport::ScopedEnv dir("SSL_CERT_DIR", c.environment_trusts_ca ? path("roots") : none);
    Settings settings;
    settings.ca_file = c.ca_file;
    expect_fetch(c.url, settings, c.error);
  }
}

TEST_F(Tls, ACaFileMustHoldACertificate) {
  std::ofstream(path("empty.pem")).flush();
  std::ofstream(path("bundle.pem"))
      << "comment line\n"
      << testsupport::read_file(path("own-ca.key")) << testsupport::read_file(path("ca.pem"));
  std::ofstream(path("broken.pem")) << testsupport::read_file(path("ca.pem"))
                                    << "-----BEGIN CERTIFICATE-----\nnot base64\n"
                                       "-----END CERTIFICATE-----\n";
  // A certificate, then nothing but (sparse) zeros past the limit.
  std::filesystem::copy_file(path("ca.pem"), path("huge.pem"));
  std::filesystem::resize_file(path("huge.pem"), kLargestCaFile + 1);
  struct Case {
    std::string file;
    std::string error;  // empty: usable
  };
  const Case cases[] = {
      {path("ca.pem"), ""},
      {path("bundle.pem"), ""},
      {path("missing.pem"), "open " + path("missing.pem") + ": no such file or directory"},
      {path("roots"), "read " + path("roots") + ": is a directory"},
      {"/dev/null", "read /dev/null: not a regular file"},
      {path("empty.pem"), path("empty.pem") + " holds no PEM certificate"},
      {path("ca.key"), path("ca.key") + " holds no PEM certificate"},
      {path("broken.pem"), path("broken.pem") + " holds a PEM block OpenSSL cannot read"},
      {path("huge.pem"),
       "read " + path("huge.pem") + ": larger than " + std::to_string(kLargestCaFile) + " bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto usable = check_ca_file(c.file);
    EXPECT_EQ(usable ? "" : usable.error(), c.error);
  }
}

// A CA file is read once: what a client trusts stays what the first read found, whatever the
// path holds later, and a FIFO put in its place is never opened (it would wait for a writer).
TEST_F(Tls, ACaFileIsReadOnceAndNeverOpenedAgain) {
  const std::string own = serve("own");  // issued by own-ca
  ASSERT_FALSE(own.empty());
  const std::string fifo = path("swapped-for-a-fifo.pem");
  const std::string rewritten = path("rewritten.pem");
  std::filesystem::copy_file(path("own-ca.pem"), fifo);
  std::filesystem::copy_file(path("own-ca.pem"), rewritten);
  ASSERT_TRUE(check_ca_file(fifo));
  ASSERT_TRUE(check_ca_file(rewritten));
  std::filesystem::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(rewritten) << testsupport::read_file(path("ca.pem"));

  // Should anything open the FIFO to read it, this lets it go on at once, with nothing to read.
  std::atomic<bool> done = false;
  std::atomic<bool> opened = false;
  std::thread watcher([&] {
    while (!done) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_TRUE(check_ca_file(fifo));
  for (const std::string& file : {fifo, rewritten}) {
    SCOPED_TRACE(file);
    Settings settings;
    settings.ca_file = file;
    expect_fetch(own, settings, "");
  }
  done = true;
  watcher.join();
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace http
