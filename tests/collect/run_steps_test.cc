#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "collect/run.h"
#include "fakes.h"
#include "support/log_lines.h"

namespace collect {
namespace {

using testsupport::cluster;
using testsupport::datacenter;
using testsupport::FakeVCenter;
using testsupport::host;
using testsupport::leaf;
using testsupport::record;
using testsupport::vm;
using Lines = std::vector<std::string>;

const std::string kViewManagerRead = "RetrieveProperties ViewManager(all) ViewManager:ViewManager";
const std::string kRootRead = "RetrieveProperties Folder(all) Folder:group-d1";
const std::string kCreateFirstView =
    "CreateContainerView ViewManager:ViewManager Datacenter:dc-1 "
    "[VirtualMachine,HostSystem,ClusterComputeResource] recursive";
const std::string kReadFirstView = "RetrieveProperties ContainerView(all) ContainerView:view-1";
const std::string kVmSummaries =
    "RetrieveProperties VirtualMachine[summary] VirtualMachine:vm-1 VirtualMachine:vm-2";
const std::string kHostSummaries = "RetrieveProperties HostSystem[summary] HostSystem:h-1";
const std::string kClusters =
    "RetrieveProperties ClusterComputeResource[name,configuration] ClusterComputeResource:c-1";
const std::string kNames =
    "RetrieveProperties ManagedEntity[name] HostSystem:h-1 VirtualMachine:vm-1 "
    "VirtualMachine:vm-2";
const std::string kLogin = "Login SessionManager:SessionManager user=u password=p locale=en_US";
const std::string kSent = "@ sent data to Influxdb";
const std::string kFault = "ServerFaultCode: Permission to perform this operation was denied.";

// A vCenter of two datacenters: a host, a VM and a cluster in the first, a VM in the second.
void add_inventory(FakeVCenter& server) {
  server.set_root({datacenter("dc-1"), datacenter("dc-2")});
  server.add_datacenter(datacenter("dc-1"), {host("h-1"), vm("vm-1"), cluster("c-1")});
  server.add_datacenter(datacenter("dc-2"), {vm("vm-2")});
  server.add_host("h-1", "h-1", "8");
  server.add_vm("vm-1", "vm-1", "[ds] vm-1.vmx");
  server.add_vm("vm-2", "vm-2", "[ds] vm-2.vmx");
  server.add_cluster("c-1", "c-1", {});
}

// Each step of a collection run reports its own failure, and the run ends at a failed step: no
// later request is made, the session is still logged out once.
TEST(RunSteps, FailuresAreReportedWhereTheyHappen) {
  struct Case {
    const char* name;
    std::function<void(FakeVCenter&)> setup;
    bool queried = false;  // the run went on to the performance query
    Lines err = {};
    std::string last_out = "}";  // the last line on standard output: the inventory dump's end
    std::string last_request;    // the last request before the logout
  } cases[] = {
      {.name = "no view manager in the service content",
       .setup = [](FakeVCenter& s) { s.content.viewManager = {}; },
       .err = {"@ Could not get view manager from vcenter: vc01.lab",
               "@ Error:  the server's service content names no view manager"},
       .last_out = "@ connecting to vcenter: vc01.lab",
       .last_request = kLogin},
      {.name = "view manager read fails",
       .setup = [](FakeVCenter& s) { s.fail(kViewManagerRead, kFault); },
       .err = {"@ Could not get view manager from vcenter: vc01.lab", "@ Error:  " + kFault},
       .last_out = "@ connecting to vcenter: vc01.lab",
       .last_request = kViewManagerRead},
      {.name = "root folder read fails",
       .setup = [](FakeVCenter& s) { s.fail(kRootRead, "Couldn't connect to server"); },
       .err = {"@ Could not get root folder from vcenter: vc01.lab",
               "@ Error:  Couldn't connect to server"},
       .last_out = "@ connecting to vcenter: vc01.lab",
       .last_request = kRootRead},
      {.name = "container view of the first datacenter cannot be made",
       .setup = [](FakeVCenter& s) { s.fail(kCreateFirstView, kFault); },
       .queried = true,
       .err = {"@ Could not create container view from vcenter: vc01.lab", "@ Error:  " + kFault},
       .last_out = kSent,
       .last_request = "QueryPerf PerformanceManager:PerfMgr"},
      {.name = "container view of the first datacenter cannot be read",
       .setup = [](FakeVCenter& s) { s.fail(kReadFirstView, kFault); },
       .queried = true,
       .err = {"@ Could not get container view from vcenter: vc01.lab", "@ Error:  " + kFault},
       .last_out = kSent,
       .last_request = "QueryPerf PerformanceManager:PerfMgr"},
      {.name = "VM summaries fail: no host request",
       .setup = [](FakeVCenter& s) { s.fail(kVmSummaries, kFault); },
       .last_out = kFault,
       .last_request = kVmSummaries},
      {.name = "a VM summary reported missing",
       .setup = [](FakeVCenter& s) { s.set_missing(vm("vm-2"), "summary", "NoPermission"); },
       .last_out = "NoPermission",
       .last_request = kVmSummaries},
      {.name = "a VM summary with a bad number",
       .setup =
           [](FakeVCenter& s) {
             s.set_property(vm("vm-1"), "summary",
                            record("val", {record("config", {leaf("numCpu", "two")})}));
           },
       .last_out = "invalid summary of VirtualMachine:vm-1: config.numCpu is not a number: \"two\"",
       .last_request = kVmSummaries},
      {.name = "host summaries fail",
       .setup = [](FakeVCenter& s) { s.fail(kHostSummaries, kFault); },
       .last_out = kFault,
       .last_request = kHostSummaries},
      {.name = "cluster request fails",
       .setup = [](FakeVCenter& s) { s.fail(kClusters, kFault); },
       .last_out = kFault,
       .last_request = kClusters},
      {.name = "a cluster configuration reported missing",
       .setup =
           [](FakeVCenter& s) { s.set_missing(cluster("c-1"), "configuration", "NoPermission"); },
       .last_out = "NoPermission",
       .last_request = kClusters},
      {.name = "names request fails",
       .setup = [](FakeVCenter& s) { s.fail(kNames, kFault); },
       .err = {"@ Could not retrieve object names from vcenter: vc01.lab", "@ Error:  " + kFault},
       .last_request = kNames},
      {.name = "a name reported missing",
       .setup = [](FakeVCenter& s) { s.set_missing(vm("vm-1"), "name", "NoPermission"); },
       .err = {"@ Could not retrieve object names from vcenter: vc01.lab",
               "@ Error:  NoPermission"},
       .last_request = kNames},
      {.name = "nothing fails",
       .setup = [](FakeVCenter&) {},
       .queried = true,
       .last_out = kSent,
       .last_request = "QueryPerf PerformanceManager:PerfMgr"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Fakes fakes;
    add_inventory(fakes.server);
    c.setup(fakes.server);
    config::VCenter vc;
    vc.Hostname = "vc01.lab";
    vc.Username = "u";
    vc.Password = "p";
    vc.MetricGroups = {{"VirtualMachine", {}, {}}, {"HostSystem", {}, {}}};
    config::Configuration cfg;
    cfg.Interval = 60;
    PassFigures figures;
    run(vcenter::make_target(vc, vc.MetricGroups), cfg, &fakes.writer, fakes.ctx,
        fakes.server.factory(), figures);

    EXPECT_EQ(figures.window.has_value(), c.queried);
    Lines out, err;
    for (const std::string& event : fakes.events) {
      if (event.starts_with("stdout: ")) out.push_back(event.substr(8));
      if (event.starts_with("stderr: ")) err.push_back(event.substr(8));
    }
    EXPECT_EQ(err, c.err);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], "@ Setting up query inventory of vcenter:  vc01.lab");
    EXPECT_EQ(out[1], "@ connecting to vcenter: vc01.lab");
    EXPECT_EQ(out.back(), c.last_out);
    EXPECT_EQ(fakes.server.logouts, 1);
    Lines sent = fakes.server.requests;
    const Lines ending = {"Logout SessionManager:SessionManager", "CloseIdleConnections",
                          "~Client"};
    ASSERT_GE(sent.size(), ending.size() + 1);
    EXPECT_EQ(Lines(sent.end() - 3, sent.end()), ending);
    EXPECT_EQ(sent[sent.size() - 4], c.last_request);
  }
}

}  // namespace
}  // namespace collect
