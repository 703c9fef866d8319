#include "fake_client.h"

#include <string_view>

#include "support/log_lines.h"

namespace vcenter {

ClientFactory FakeServer::factory() {
  return [this](const std::string& url) -> std::unique_ptr<vim::Client> {
    urls.push_back(url);
    if (make_no_client) return nullptr;
    return std::make_unique<FakeClient>(*this);
  };
}

vim::ServiceContent FakeServer::default_content() {
  return vim::ServiceContent{
      .rootFolder = {"Folder", "group-d1"},
      .propertyCollector = {"PropertyCollector", "propertyCollector"},
      .viewManager = {"ViewManager", "ViewManager"},
      .sessionManager = {"SessionManager", "SessionManager"},
      .perfManager = {"PerformanceManager", "PerfMgr"},
  };
}

vim::Result<vim::ServiceContent> FakeClient::RetrieveServiceContent() {
  m_server.calls.push_back("RetrieveServiceContent");
  return m_server.content;
}

vim::Result<void> FakeClient::Login(const vim::Mor& sessionManager, std::string_view userName,
                                    std::string_view password, std::string_view locale) {
  m_server.calls.push_back("Login " + vim::to_string(sessionManager) +
                           " user=" + std::string(userName) + " password=" + std::string(password) +
                           " locale=" + std::string(locale));
  return m_server.login;
}

vim::Result<void> FakeClient::Logout(const vim::Mor& sessionManager) {
  m_server.calls.push_back("Logout " + vim::to_string(sessionManager));
  return m_server.logout;
}

vim::Result<void> FakeClient::RetrieveProperties(const vim::Mor& propertyCollector,
                                                 const vim::PropertyFilterSpec& spec,
                                                 const vim::ObjectSink& sink) {
  m_server.calls.push_back("RetrieveProperties " + vim::to_string(propertyCollector));
  m_server.specs.push_back(spec);
  for (vim::ObjectContent object : m_server.objects) {
    vim::Result<void> taken = sink(std::move(object));
    if (!taken) return taken;
  }
  return m_server.retrieve;
}

vim::Result<vim::Mor> FakeClient::CreateContainerView(const vim::Mor&, const vim::Mor&,
                                                      const std::vector<std::string>&, bool) {
  m_server.calls.push_back("CreateContainerView");
  return vim::fail(vim::Error::Kind::fault, "not faked");
}

vim::Result<void> FakeClient::QueryPerf(const vim::Mor&, const std::vector<vim::PerfQuerySpec>&,
                                        const vim::PerfSink&) {
  m_server.calls.push_back("QueryPerf");
  return vim::fail(vim::Error::Kind::fault, "not faked");
}

void FakeClient::CloseIdleConnections() { m_server.calls.push_back("CloseIdleConnections"); }

config::VCenter vcenter(std::string host, std::string user, std::string password) {
  config::VCenter vc;
  vc.Hostname = std::move(host);
  vc.Username = std::move(user);
  vc.Password = std::move(password);
  return vc;
}

std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines = testsupport::lines_of(text);
  for (std::string& line : lines) {
    line = testsupport::has_time_prefix(line) ? line.substr(testsupport::kTimePrefixSize)
                                              : "NO TIME: " + line;
  }
  return lines;
}

}  // namespace vcenter
