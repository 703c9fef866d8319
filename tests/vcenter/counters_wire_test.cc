// resolve_counters through the real SOAP client, over captured answers instead of a network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_http.h"
#include "support/log_capture.h"
#include "support/wire_files.h"
#include "vcenter/counters.h"
#include "vcenter_entry.h"
#include "vim/soap_client.h"

namespace vcenter {
namespace {

using ::testing::ElementsAre;
using testsupport::FakeHttp;
using testsupport::wire_file;

// The operation a request asks for, by the first element of its body.
std::string operation(const http::Request& request) {
  for (const char* name : {"RetrieveServiceContent", "Login", "RetrieveProperties", "Logout"}) {
    if (request.body.find(std::string("<") + name) != std::string::npos) return name;
  }
  return "unexpected request";
}

TEST(CountersOverCapturedAnswers, ReadsTheServersCatalogue) {
  testsupport::LogCapture logs;
  FakeHttp http;
  for (const char* file : {"01-RetrieveServiceContent.res.xml", "04-Login.res.xml",
                           "05-PerformanceManager-four-counters.res.xml", "24-Logout.res.xml"}) {
    http.answers.push_back({200, wire_file(file)});
  }
  ClientFactory factory = [&http](const std::string& url) -> std::unique_ptr<vim::Client> {
    return std::make_unique<vim::SoapClient>(url, http.borrowed());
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
  std::vector<std::string> seen;
  for (const http::Request& request : http.requests) {
    seen.push_back(operation(request) + " " + request.url);
  }
  EXPECT_THAT(seen, ElementsAre("RetrieveServiceContent https://vc.example:8443/sdk",
                                "Login https://vc.example:8443/sdk",
                                "RetrieveProperties https://vc.example:8443/sdk",
                                "Logout https://vc.example:8443/sdk"));
  EXPECT_EQ(http.idle_closes, 1);
}

}  // namespace
}  // namespace vcenter
