#include "vcenter/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_vcenter.h"
#include "support/log_capture.h"
#include "vcenter_entry.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::FakeVCenter;
using testsupport::LogCapture;

class ConnectTest : public ::testing::Test {
 protected:
  LogCapture m_logs;
  FakeVCenter m_server;
};

TEST_F(ConnectTest, LogsInAndLogsOutOnce) {
  std::optional<Session> session = connect(
      login_of(vcenter("vc.example:8443", "dom:admin", "p%41ss")), m_logs.ctx, m_server.factory());
  ASSERT_TRUE(session.has_value()) << m_logs.err.text();
  EXPECT_THAT(m_logs.out_lines(), ElementsAre("@ connecting to vcenter: vc.example:8443"));
  EXPECT_EQ(m_logs.err.text(), "");
  EXPECT_THAT(m_server.urls, ElementsAre("https://vc.example:8443/sdk"));
  EXPECT_THAT(m_server.requests,
              ElementsAre("RetrieveServiceContent",
                          "Login SessionManager:SessionManager user=dom password=admin:pAss "
                          "locale=en_US"));
  EXPECT_EQ(session->content().perfManager, (vim::Mor{"PerformanceManager", "PerfMgr"}));

  m_server.requests.clear();
  EXPECT_TRUE(session->logout().has_value());
  EXPECT_TRUE(session->logout().has_value());
  session.reset();
  EXPECT_THAT(m_server.requests, ElementsAre("Logout SessionManager:SessionManager",
                                             "CloseIdleConnections", "~Client"));
}

TEST_F(ConnectTest, FailedLogoutStillClosesIdleConnections) {
  m_server.fail("Logout", "The session is not authenticated.");
  std::optional<Session> session =
      connect(login_of(vcenter("vc.example", "admin", "pw")), m_logs.ctx, m_server.factory());
  ASSERT_TRUE(session.has_value());
  m_server.requests.clear();
  vim::Result<void> result = session->logout();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "The session is not authenticated.");
  EXPECT_THAT(m_server.requests,
              ElementsAre("Logout SessionManager:SessionManager", "CloseIdleConnections"));
  EXPECT_EQ(m_logs.err.text(), "");
}

TEST_F(ConnectTest, SessionEndsWithItsLastOwner) {
  {
    std::optional<Session> first =
        connect(login_of(vcenter("a", "admin", "pw")), m_logs.ctx, m_server.factory());
    std::optional<Session> second =
        connect(login_of(vcenter("b", "admin", "pw")), m_logs.ctx, m_server.factory());
    ASSERT_TRUE(first && second);
    m_server.requests.clear();

    Session moved(std::move(*first));
    EXPECT_THAT(m_server.requests, IsEmpty());
    // Replacing a session ends it; the moved-from one has nothing to end.
    moved = std::move(*second);
    EXPECT_THAT(m_server.requests, ElementsAre("Logout SessionManager:SessionManager",
                                               "CloseIdleConnections", "~Client"));
    EXPECT_TRUE(first->logout().has_value());
    m_server.requests.clear();
  }
  EXPECT_THAT(m_server.requests, ElementsAre("Logout SessionManager:SessionManager",
                                             "CloseIdleConnections", "~Client"));
}

TEST_F(ConnectTest, FailuresWriteTheirPairThenTheConnectionPairAndGiveNoSession) {
  const vim::Error refused{"Connection refused"};
  const vim::Error bad_login{"Cannot complete login due to an incorrect user name or password."};
  struct Case {
    const char* what;
    config::VCenter vc;
    std::string failing_request = {};  // empty: none
    vim::Error error = {};
    bool make_no_client = false;
    std::vector<std::string> err;
    std::vector<std::string> calls = {};
  } cases[] = {
      {.what = "address does not parse",
       .vc = vcenter("vc.example:x", "admin", "s3cret"),
       .err = {"@ Could not parse vcenter url:  vc.example:x",
               R"(@ Error:  parse "https://***@vc.example:x/sdk": invalid port ":x" after host)"}},
      {.what = "server unreachable",
       .vc = vcenter("vc.example", "admin", "s3cret"),
       .failing_request = "RetrieveServiceContent",
       .error = refused,
       .err = {"@ Could not connect to vcenter:  vc.example", "@ Error:  Connection refused"},
       .calls = {"RetrieveServiceContent", "~Client"}},
      {.what = "login refused",
       .vc = vcenter("vc.example", "admin", "s3cret"),
       .failing_request = "Login",
       .error = bad_login,
       .err = {"@ Could not connect to vcenter:  vc.example",
               "@ Error:  Cannot complete login due to an incorrect user name or password."},
       .calls = {"RetrieveServiceContent",
                 "Login SessionManager:SessionManager user=admin password=s3cret locale=en_US",
                 "~Client"}},
      {.what = "empty host is not looked up",
       .vc = vcenter("", "admin", "s3cret"),
       .err = {"@ Could not connect to vcenter:  ", R"(@ Error:  no host in "https:///sdk")"}},
      {.what = "port without host",
       .vc = vcenter(":443", "admin", "s3cret"),
       .err = {"@ Could not connect to vcenter:  :443",
               R"(@ Error:  no host in "https://:443/sdk")"}},
      {.what = "no client",
       .vc = vcenter("vc.example", "admin", "s3cret"),
       .make_no_client = true,
       .err = {"@ Could not connect to vcenter:  vc.example",
               "@ Error:  could not create the vSphere client"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture logs;
    FakeVCenter server;
    if (!c.failing_request.empty()) {
      server.fail(c.failing_request, c.error.text);
    }
    server.make_no_client = c.make_no_client;

    std::optional<Session> session = connect(login_of(c.vc), logs.ctx, server.factory());
    ASSERT_FALSE(session.has_value());
    EXPECT_THAT(logs.out_lines(), ElementsAre("@ connecting to vcenter: " + c.vc.Hostname));
    EXPECT_THAT(logs.err_lines(),
                ElementsAre(c.err[0], c.err[1], "@ Could not connect to vcenter:  " + c.vc.Hostname,
                            c.err[1]));
    EXPECT_EQ(logs.err.text().find(c.vc.Password), std::string::npos);
    EXPECT_EQ(server.requests, c.calls);
    // Only the failures after the address check get as far as making a client.
    EXPECT_EQ(server.urls.size(), c.calls.empty() && !c.make_no_client ? 0u : 1u);
  }
}

}  // namespace
}  // namespace vcenter
