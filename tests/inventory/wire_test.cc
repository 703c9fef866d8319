#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "fake_server.h"
#include "inventory/inventory.h"
#include "vim/soap_client.h"

namespace inventory {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VC2INFLUX_SOURCE_DIR) + "/tests/inventory/fixtures/" + name,
                   std::ios::binary);
  if (!in) ADD_FAILURE() << "missing fixture " << name;
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Replays captured answers in order, each as one 200 response.
class CannedHttp : public http::Client {
 public:
  explicit CannedHttp(std::deque<std::string> answers) : m_answers(std::move(answers)) {}
  std::expected<http::Response, http::TransportError> perform(const http::Request&,
                                                              const http::HeadSink& head,
                                                              const http::BodySink& body) override {
    if (m_answers.empty()) return std::unexpected(http::TransportError{"no answer left"});
    http::Response response{200, "text/xml; charset=utf-8"};
    if (head) head(response);
    std::string answer = std::move(m_answers.front());
    m_answers.pop_front();
    if (!body(answer)) return std::unexpected(http::TransportError{"aborted"});
    return response;
  }
  void close_idle_connections() override {}

 private:
  std::deque<std::string> m_answers;
};

// The captured answers of a small simulated vCenter, decoded by the SOAP client.
TEST(Wire, CapturedAnswersFillTheTables) {
  auto http = std::make_unique<CannedHttp>(std::deque<std::string>{
      fixture("07-ViewManager-all.res.xml"), fixture("06-RootFolder-all.res.xml"),
      fixture("08-CreateContainerView.res.xml"), fixture("09-ContainerView-all.res.xml"),
      fixture("10-VirtualMachine-summary.res.xml"), fixture("11-HostSystem-summary.res.xml"),
      fixture("12-Cluster-name-configuration.res.xml"),
      fixture("13-ManagedEntity-name-mixed.res.xml")});
  vim::ServiceContent content{.rootFolder = folder("group-d1"),
                              .propertyCollector = {"PropertyCollector", "propertyCollector"},
                              .viewManager = {"ViewManager", "ViewManager"},
                              .sessionManager = {"SessionManager", "SessionManager"},
                              .perfManager = {"PerformanceManager", "PerfMgr"}};
  vcenter::Session session(std::make_unique<vim::SoapClient>("https://vc01/sdk", std::move(http)),
                           content);
  config::VCenter vc{.Hostname = "vc01",
                     .Username = "u",
                     .Password = "p",
                     .MetricGroups = {{"VirtualMachine", {}, {}}, {"HostSystem", {}, {}}}};
  Streams io;
  auto found = discover(session, vc, io.ctx);
  ASSERT_TRUE(found.has_value()) << io.out.text();
  const Discovery& d = found->first;
  EXPECT_EQ(d.datacenters, (std::vector<vim::Mor>{datacenter("datacenter-2")}));
  EXPECT_EQ(d.mors.size(), 14u);
  EXPECT_EQ(d.new_mors.size(), 12u);
  EXPECT_EQ(d.cluster_refs, (std::vector<vim::Mor>{cluster("clustercomputeresource-10"),
                                                   cluster("clustercomputeresource-67")}));

  auto tables = build_tag_tables(session, d, found->second, io.ctx);
  ASSERT_TRUE(tables.has_value()) << io.out.text();
  ASSERT_TRUE(fetch_names(session, d, vc, io.ctx, *tables)) << io.err.text();
  EXPECT_EQ(io.err.text(), "");

  const MorMap<TagMap>& vms = tables->vm_summary;
  EXPECT_EQ(vms.at(vm("vm-42")),
            (TagMap{{"datastore", "old"}, {"cluster", "Prod [A]"}, {"esx", "esx01.Lab.local"}}));
  EXPECT_EQ(vms.at(vm("vm-44")), (TagMap{{"datastore", "1 false LocalDS_0"},
                                         {"cluster", "Prod [A]"},
                                         {"esx", "esx01.Lab.local"}}));
  EXPECT_EQ(vms.at(vm("vm-50")), (TagMap{{"datastore", "LocalDS_0"}, {"esx", "esx02.Lab.local"}}));
  EXPECT_EQ(vms.at(vm("vm-54")), (TagMap{{"datastore", "LocalDS_0"}, {"esx", ""}}));
  EXPECT_EQ(vms.size(), 8u);
  EXPECT_EQ(tables->host_summary.at(host("host-32")).at("name"), "standalone-ESX.lab.local");
  EXPECT_EQ(tables->host_extra_metrics.at(host("host-17")).at("cpu_corecount_total"), 48);
  EXPECT_EQ(tables->host_extra_metrics.size(), 4u);
  EXPECT_EQ(tables->morToName.at(vm("vm-56")), "OFF-VM");
  EXPECT_EQ(tables->morToName.at(host("host-24")), "esx02.Lab.local");
}

}  // namespace
}  // namespace inventory
