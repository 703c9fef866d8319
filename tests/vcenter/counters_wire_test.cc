// resolve_counters through the real SOAP client, over captured answers instead of a network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/process.h"
#include "vcenter/counters.h"
#include "vcenter_entry.h"
#include "vim/soap_client.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;

std::string fixture(const std::string& name) {
  return testsupport::read_file(std::string(VC2INFLUX_WIRE_DIR) + "/" + name);
}

// Answers each request with the fixture named after its operation and notes the operation.
class CannedHttp : public http::Client {
 public:
  explicit CannedHttp(std::vector<std::string>& seen) : m_seen(seen) {}

  std::expected<http::Response, http::TransportError> perform(const http::Request& request,
                                                              const http::HeadSink& head,
                                                              const http::BodySink& body) override {
    static const std::pair<const char*, const char*> kAnswers[] = {
        {"<RetrieveServiceContent", "01-RetrieveServiceContent.res.xml"},
        {"<Login", "04-Login.res.xml"},
        {"<RetrieveProperties", "05-PerformanceManager-four-counters.res.xml"},
        {"<Logout", "24-Logout.res.xml"},
    };
    for (const auto& [operation, file] : kAnswers) {
      if (request.body.find(operation) == std::string::npos) continue;
      m_seen.push_back(std::string(operation + 1) + " " + request.url);
      http::Response response{200, "text/xml; charset=utf-8"};
      if (head) head(response);
      body(fixture(file));
      return response;
    }
    return std::unexpected(http::TransportError{"unexpected request"});
  }
  void close_idle_connections() override { m_seen.push_back("close_idle_connections"); }

 private:
  std::vector<std::string>& m_seen;
};

TEST(CountersOverCapturedAnswers, ReadsTheServersCatalogue) {
  testsupport::LogCapture logs;
  std::vector<std::string> seen;
  ClientFactory factory = [&seen](const std::string& url) -> std::unique_ptr<vim::Client> {
    return std::make_unique<vim::SoapClient>(url, std::make_unique<CannedHttp>(seen));
  };

  config::Configuration cfg;
  cfg.Metrics.push_back(config::Metric{
      {"VirtualMachine"},
      {config::MetricDef{"mem.usage.average", "", 0}, config::MetricDef{"cpu.usage.none", "", 0},
       config::MetricDef{"cpu.usagemhz.average", "*", 0}}});
  config::VCenter vc = vcenter("vc.example:8443", "admin", "pw");
  std::optional<std::vector<config::MetricGroup>> groups =
      resolve_counters(vc, cfg, logs.ctx, factory);

  EXPECT_EQ(logs.err.text(), "");
  ASSERT_TRUE(groups.has_value());
  EXPECT_THAT(*groups,
              ElementsAre(config::MetricGroup{"VirtualMachine",
                                              {config::MetricDef{"cpu.usage.none", "", 1},
                                               config::MetricDef{"cpu.usagemhz.average", "*", 6},
                                               config::MetricDef{"mem.usage.average", "", 24}},
                                              {}}));
  EXPECT_THAT(seen, ElementsAre("RetrieveServiceContent https://vc.example:8443/sdk",
                                "Login https://vc.example:8443/sdk",
                                "RetrieveProperties https://vc.example:8443/sdk",
                                "Logout https://vc.example:8443/sdk", "close_idle_connections"));
}

}  // namespace
}  // namespace vcenter
