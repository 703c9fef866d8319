// Certificate checks against `openssl s_server` with a CA and certificates made for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
    ASSERT_NO_FATAL_FAILURE(
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj",
                 "/CN=vc2influx test CA"}));
    ASSERT_NO_FATAL_FAILURE(make_certificate("good", "IP:127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(make_certificate("other", "DNS:elsewhere.invalid"));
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

  void make_certificate(const std::string& name, const std::string& alt_name) {
    std::ofstream(path(name + ".ext")) << "subjectAltName=" << alt_name << "\n";
    ASSERT_NO_FATAL_FAILURE(openssl(
        {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name}));
    ASSERT_NO_FATAL_FAILURE(
        openssl({"x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey",
                 path("ca.key"), "-CAcreateserial", "-days", "2", "-out", path(name + ".pem"),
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

TEST_F(Tls, VerifiesTheChainAgainstTheConfiguredRootsAndTheHostName) {
  const std::string good = serve("good");
  const std::string other = serve("other");
  ASSERT_FALSE(good.empty() || other.empty());
  const std::string not_trusted =
      "SSL peer certificate or SSH remote key was not OK: SSL certificate problem: unable to get "
      "local issuer certificate";
  struct Case {
    std::string url;
    std::optional<std::string> cert_file;
    std::optional<std::string> cert_dir;
    std::string error;  // empty: the page is fetched
  };
  const Case cases[] = {
      {good, std::nullopt, std::nullopt, not_trusted},
      {good, path("ca.pem"), std::nullopt, ""},
      {good, std::nullopt, path("roots"), ""},
      {good, path("nothing-here.pem"), std::nullopt,
       "Problem with the SSL CA cert (path? access rights?): error setting certificate file: " +
           path("nothing-here.pem")},
      {other, path("ca.pem"), std::nullopt,
       "SSL peer certificate or SSH remote key was not OK: SSL: no alternative certificate "
       "subject name matches target host name '127.0.0.1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.cert_file.value_or("-") + " " + c.cert_dir.value_or("-"));
    testsupport::ScopedEnv file("SSL_CERT_FILE", c.cert_file);
    testsupport::ScopedEnv dir("SSL_CERT_DIR", c.cert_dir);
    auto client = make_curl_client({});
    Request request;
    request.method = "GET";
    request.url = c.url;
    std::string body;
    auto result = client->perform(request, nullptr, [&body](std::string_view chunk) {
      body.append(chunk);
      return true;
    });
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().text;
      EXPECT_EQ(result->status, 200);
      EXPECT_FALSE(body.empty());
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, "Get \"" + c.url + "\": " + c.error);
    }
  }
}

}  // namespace
}  // namespace http
