#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "util/logger.h"
#include "util/output.h"
#include "vcenter/session.h"
#include "vim/client.h"

namespace vcenter {

// What the fake vCenter answers and what it was asked. Outlives every client it backs, so a
// test can read the record after the session is gone.
struct FakeServer {
  vim::Result<vim::ServiceContent> content = default_content();
  vim::Result<void> login;
  vim::Result<void> logout;
  std::vector<vim::ObjectContent> objects;  // handed to the sink by RetrieveProperties
  vim::Result<void> retrieve;               // RetrieveProperties' own result, after the objects
  bool make_no_client = false;              // the factory gives back nullptr

  std::vector<std::string> urls;   // one per client made
  std::vector<std::string> calls;  // every request, in order, as text
  std::vector<vim::PropertyFilterSpec> specs;

  ClientFactory factory();
  static vim::ServiceContent default_content();
};

class FakeClient : public vim::Client {
 public:
  explicit FakeClient(FakeServer& server) : m_server(server) {}
  ~FakeClient() override { m_server.calls.push_back("~Client"); }

  vim::Result<vim::ServiceContent> RetrieveServiceContent() override;
  vim::Result<void> Login(const vim::Mor& sessionManager, std::string_view userName,
                          std::string_view password, std::string_view locale) override;
  vim::Result<void> Logout(const vim::Mor& sessionManager) override;
  vim::Result<void> RetrieveProperties(const vim::Mor& propertyCollector,
                                       const vim::PropertyFilterSpec& spec,
                                       const vim::ObjectSink& sink) override;
  vim::Result<vim::Mor> CreateContainerView(const vim::Mor& viewManager, const vim::Mor& container,
                                            const std::vector<std::string>& type,
                                            bool recursive) override;
  vim::Result<void> QueryPerf(const vim::Mor& perfManager,
                              const std::vector<vim::PerfQuerySpec>& specs,
                              const vim::PerfSink& sink) override;
  void CloseIdleConnections() override;

 private:
  FakeServer& m_server;
};

// Standard output and standard error of a test and the context that writes to them; stdlog and
// the raw output share one stream, as they do in the program.
struct Logs {
  util::StringOutput out;
  util::StringOutput err;
  util::Context ctx{util::Logger(out), util::Logger(err), out};
};

// A vCenter entry of the configuration.
config::VCenter vcenter(std::string host, std::string user, std::string password);

// The lines of a log with their "YYYY/MM/DD HH:MM:SS " prefix checked and cut off. A line
// without the prefix is kept whole behind "NO TIME: ", so that comparisons show it.
std::vector<std::string> log_lines(const std::string& text);

}  // namespace vcenter
