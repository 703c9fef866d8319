#include "vcenter/session.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_client.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConnectTest : public ::testing::Test {
 protected:
  Logs m_logs;
  FakeServer m_server;
};

TEST_F(ConnectTest, LogsInAndLogsOutOnce) {
  std::expected<Session, vim::Error> session =
      Connect(vcenter("vc.example:8443", "dom:admin", "p%41ss"), m_logs.ctx, m_server.factory());
  ASSERT_TRUE(session.has_value()) << session.error().text;
  EXPECT_THAT(log_lines(m_logs.out.text()), ElementsAre("connecting to vcenter: vc.example:8443"));
  EXPECT_EQ(m_logs.err.text(), "");
  EXPECT_THAT(m_server.urls, ElementsAre("https://vc.example:8443/sdk"));
  EXPECT_THAT(m_server.calls,
              ElementsAre("RetrieveServiceContent",
                          "Login SessionManager:SessionManager user=dom password=admin:pAss "
                          "locale=en_US"));
  EXPECT_EQ(session->content().perfManager, (vim::Mor{"PerformanceManager", "PerfMgr"}));

  m_server.calls.clear();
  EXPECT_TRUE(session->logout().has_value());
  EXPECT_TRUE(session->logout().has_value());
  session = std::unexpected(vim::Error{});
  EXPECT_THAT(m_server.calls, ElementsAre("Logout SessionManager:SessionManager",
                                          "CloseIdleConnections", "~Client"));
}

TEST_F(ConnectTest, FailedLogoutStillClosesIdleConnections) {
  m_server.logout = vim::fail(vim::Error::Kind::fault, "The session is not authenticated.");
  std::expected<Session, vim::Error> session =
      Connect(vcenter("vc.example", "admin", "pw"), m_logs.ctx, m_server.factory());
  ASSERT_TRUE(session.has_value());
  m_server.calls.clear();
  vim::Result<void> result = session->logout();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "The session is not authenticated.");
  EXPECT_THAT(m_server.calls,
              ElementsAre("Logout SessionManager:SessionManager", "CloseIdleConnections"));
  EXPECT_EQ(m_logs.err.text(), "");
}

TEST_F(ConnectTest, SessionEndsWithItsLastOwner) {
  {
    std::expected<Session, vim::Error> first =
        Connect(vcenter("a", "admin", "pw"), m_logs.ctx, m_server.factory());
    std::expected<Session, vim::Error> second =
        Connect(vcenter("b", "admin", "pw"), m_logs.ctx, m_server.factory());
    ASSERT_TRUE(first && second);
    m_server.calls.clear();

    Session moved(std::move(*first));
    EXPECT_THAT(m_server.calls, IsEmpty());
    // Replacing a session ends it; the moved-from one has nothing to end.
    moved = std::move(*second);
    EXPECT_THAT(m_server.calls, ElementsAre("Logout SessionManager:SessionManager",
                                            "CloseIdleConnections", "~Client"));
    EXPECT_TRUE(first->logout().has_value());
    m_server.calls.clear();
  }
  EXPECT_THAT(m_server.calls, ElementsAre("Logout SessionManager:SessionManager",
                                          "CloseIdleConnections", "~Client"));
}

TEST_F(ConnectTest, FailuresWriteTwoLinesAndGiveNoSession) {
  const vim::Error refused{vim::Error::Kind::transport, "Connection refused"};
  const vim::Error bad_login{vim::Error::Kind::fault,
                             "Cannot complete login due to an incorrect user name or password."};
  struct Case {
    const char* what;
    config::VCenter vc;
    vim::Result<vim::ServiceContent> content;
    vim::Result<void> login;
    bool make_no_client;
    std::vector<std::string> err;
    std::vector<std::string> calls;
  } cases[] = {
      {"address does not parse",
       vcenter("vc.example:x", "admin", "s3cret"),
       FakeServer::default_content(),
       {},
       false,
       {"Could not parse vcenter url:  vc.example:x",
        R"(Error:  parse "https://***@vc.example:x/sdk": invalid port ":x" after host)"},
       {}},
      {"server unreachable",
       vcenter("vc.example", "admin", "s3cret"),
       std::unexpected(refused),
       {},
       false,
       {"Could not connect to vcenter:  vc.example", "Error:  Connection refused"},
       {"RetrieveServiceContent", "~Client"}},
      {"login refused",
       vcenter("vc.example", "admin", "s3cret"),
       FakeServer::default_content(),
       std::unexpected(bad_login),
       false,
       {"Could not connect to vcenter:  vc.example",
        "Error:  Cannot complete login due to an incorrect user name or password."},
       {"RetrieveServiceContent",
        "Login SessionManager:SessionManager user=admin password=s3cret locale=en_US", "~Client"}},
      {"empty host is not looked up",
       vcenter("", "admin", "s3cret"),
       FakeServer::default_content(),
       {},
       false,
       {"Could not connect to vcenter:  ", R"(Error:  no host in "https:///sdk")"},
       {}},
      {"port without host",
       vcenter(":443", "admin", "s3cret"),
       FakeServer::default_content(),
       {},
       false,
       {"Could not connect to vcenter:  :443", R"(Error:  no host in "https://:443/sdk")"},
       {}},
      {"no client",
       vcenter("vc.example", "admin", "s3cret"),
       FakeServer::default_content(),
       {},
       true,
       {"Could not connect to vcenter:  vc.example", "Error:  could not create the vSphere client"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Logs logs;
    FakeServer server;
    server.content = c.content;
    server.login = c.login;
    server.make_no_client = c.make_no_client;

    std::expected<Session, vim::Error> session = Connect(c.vc, logs.ctx, server.factory());
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ("Error:  " + session.error().text, c.err[1]);
    EXPECT_THAT(log_lines(logs.out.text()), ElementsAre("connecting to vcenter: " + c.vc.Hostname));
    EXPECT_EQ(log_lines(logs.err.text()), c.err);
    EXPECT_EQ(logs.err.text().find(c.vc.Password), std::string::npos);
    EXPECT_EQ(server.calls, c.calls);
    // Only the failures after the address check get as far as making a client.
    EXPECT_EQ(server.urls.size(), c.calls.empty() && !c.make_no_client ? 0u : 1u);
  }
}

}  // namespace
}  // namespace vcenter
