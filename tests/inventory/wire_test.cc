#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/discovery.h"
#include "inventory/names.h"
#include "inventory/tag_tables.h"
#include "support/fake_http.h"
#include "support/fake_vcenter.h"
#include "support/labels.h"
#include "support/log_capture.h"
#include "support/wire_files.h"
#include "vim/soap_client.h"

namespace inventory {
namespace {

using testsupport::cluster;
using testsupport::FakeHttp;
using testsupport::folder;
using testsupport::host;
using testsupport::LogCapture;
using testsupport::vm;
using testsupport::wire_file;

// The captured answers of a small simulated vCenter, decoded by the SOAP client.
TEST(Wire, CapturedAnswersFillTheTables) {
  FakeHttp http;
  for (const char* file :
       {"07-ViewManager-all.res.xml", "06-RootFolder-all.res.xml", "08-CreateContainerView.res.xml",
        "09-ContainerView-all.res.xml", "10-VirtualMachine-summary.res.xml",
        "11-HostSystem-summary-trimmed.res.xml", "12-Cluster-name-configuration.res.xml",
        "13-ManagedEntity-name-mixed.res.xml"}) {
    http.answers.push_back({200, wire_file(file)});
  }
  const std::vector<http::Request>& sent = http.requests;
  vim::ServiceContent content{.rootFolder = folder("group-d1"),
                              .propertyCollector = {"PropertyCollector", "propertyCollector"},
                              .viewManager = {"ViewManager", "ViewManager"},
                              .sessionManager = {"SessionManager", "SessionManager"},
                              .perfManager = {"PerformanceManager", "PerfMgr"}};
  vcenter::Session session(std::make_unique<vim::SoapClient>("https://vc01/sdk", http.borrowed()),
                           content);
  const vcenter::Target vc =
      vcenter::make_target(config::VCenter{.Hostname = "vc01",
                                           .Username = "u",
                                           .Password = "p",
                                           .MetricGroups = {},
                                           .RequestLimits = {}},
                           {{"VirtualMachine", {}, {}}, {"HostSystem", {}, {}}});
  LogCapture io;
  auto found = discover(session, vc, io.ctx);
  ASSERT_TRUE(found.has_value()) << io.out.text();
  // The one datacenter at the root gets the view, which lists 14 objects.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_NE(sent[2].body.find("<container type=\"Datacenter\">datacenter-2</container>"),
            std::string::npos)
      << sent[2].body;
  EXPECT_TRUE(io.out.text().starts_with("([]ManagedObjectReference) (len=14 ")) << io.out.text();
  EXPECT_EQ(found->entities.size(), 12u);
  EXPECT_EQ(found->cluster_refs, (std::vector<vim::Mor>{cluster("clustercomputeresource-10"),
                                                        cluster("clustercomputeresource-67")}));

  ASSERT_TRUE(build_tag_tables(session, io.ctx, *found)) << io.out.text();
  ASSERT_TRUE(fetch_names(session, vc, io.ctx, *found)) << io.err.text();
  EXPECT_EQ(io.err.text(), "");
  const Tables* tables = &found->tables;

  const MorMap<TagMap> vms = testsupport::tag_maps(tables->labels, "VirtualMachine");
  EXPECT_EQ(vms.at(vm("vm-42")),
            (TagMap{{"datastore", "old"}, {"cluster", "Prod [A]"}, {"esx", "esx01.Lab.local"}}));
  EXPECT_EQ(vms.at(vm("vm-44")), (TagMap{{"datastore", "1 false LocalDS_0"},
                                         {"cluster", "Prod [A]"},
                                         {"esx", "esx01.Lab.local"}}));
  EXPECT_EQ(vms.at(vm("vm-50")), (TagMap{{"datastore", "LocalDS_0"}, {"esx", "esx02.Lab.local"}}));
  EXPECT_EQ(vms.at(vm("vm-54")), (TagMap{{"datastore", "LocalDS_0"}, {"esx", ""}}));
  EXPECT_EQ(vms.size(), 8u);
  EXPECT_EQ(testsupport::tag_map(tables->labels.at(host("host-32"))).at("name"),
            "standalone-ESX.lab.local");
  EXPECT_EQ(testsupport::field_map(tables->labels.at(host("host-17"))).at("cpu_corecount_total"),
            48);
  EXPECT_EQ(testsupport::field_maps(tables->labels).size(), 4u);
  EXPECT_EQ(tables->names.at(vm("vm-56")), "OFF-VM");
  EXPECT_EQ(tables->names.at(host("host-24")), "esx02.Lab.local");
}

}  // namespace
}  // namespace inventory
