#include "inventory/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "inventory/names.h"
#include "inventory/summaries.h"
#include "inventory/tag_tables.h"
#include "support/fake_vcenter.h"
#include "support/labels.h"
#include "support/log_capture.h"
#include "vim/dump.h"

namespace inventory {
namespace {

using testsupport::cluster;
using testsupport::datacenter;
using testsupport::datastore;
using testsupport::FakeVCenter;
using testsupport::folder;
using testsupport::host;
using testsupport::leaf;
using testsupport::LogCapture;
using testsupport::record;
using testsupport::vm;

using ::testing::IsEmpty;
using Mors = std::vector<vim::Mor>;
using Lines = std::vector<std::string>;

vcenter::Target vcenter_with(std::vector<std::string> types) {
  config::VCenter vc{.Hostname = "vc01.lab",
                     .Username = "u",
                     .Password = "p",
                     .MetricGroups = {},
                     .RequestLimits = {}};
  for (std::string& t : types) vc.MetricGroups.push_back(config::MetricGroup{std::move(t), {}, {}});
  return vcenter::make_target(vc, vc.MetricGroups);
}

const std::string kViewManagerRead = "RetrieveProperties ViewManager(all) ViewManager:ViewManager";
const std::string kRootRead = "RetrieveProperties Folder(all) Folder:group-d1";
const std::string kAllTypes = "[VirtualMachine,HostSystem,ClusterComputeResource]";
const std::string kClusterRead =
    "RetrieveProperties ClusterComputeResource[name,configuration] ClusterComputeResource:c-1";

std::string create_view(const std::string& dc, const std::string& types = kAllTypes) {
  return "CreateContainerView ViewManager:ViewManager Datacenter:" + dc + " " + types +
         " recursive";
}
std::string read_view(int n) {
  return "RetrieveProperties ContainerView(all) ContainerView:view-" + std::to_string(n);
}

void add_objects(FakeVCenter& server, const Mors& refs) {
  for (const vim::Mor& m : refs) {
    if (m.type == "VirtualMachine") server.add_vm(m.value, m.value, "[ds] " + m.value + ".vmx");
    if (m.type == "HostSystem") server.add_host(m.value, m.value, "8");
    if (m.type == "ClusterComputeResource") server.add_cluster(m.value, m.value, {});
  }
}

// Discovery and then the tag tables, whose summary requests show which VMs and hosts were
// found; the view requests show the datacenters and the object types asked for.
TEST(Discover, Scenarios) {
  struct Case {
    const char* name;
    std::vector<std::string> groups = {};
    std::function<void(FakeVCenter&)> setup;
    Mors mors = {};  // the dump of the views
    Mors vm_refs = {};
    Mors host_refs = {};
    Mors cluster_refs = {};
    Mors entities = {};
    Lines requests;
  } cases[] = {
      {.name = "datacenter at the root, a folder beside it passed over",
       .groups = {"VirtualMachine", "HostSystem"},
       .setup =
           [](FakeVCenter& s) {
             s.set_root({folder("group-v3"), datacenter("dc-1")});
             Mors members = {host("h-1"), vm("vm-1"), vm("vm-2"), host("h-2"), cluster("c-1")};
             s.add_datacenter(datacenter("dc-1"), members);
             add_objects(s, members);
           },
       .mors = {host("h-1"), vm("vm-1"), vm("vm-2"), host("h-2"), cluster("c-1")},
       .vm_refs = {vm("vm-1"), vm("vm-2")},
       .host_refs = {host("h-1"), host("h-2")},
       .cluster_refs = {cluster("c-1")},
       .entities = {host("h-1"), vm("vm-1"), vm("vm-2"), host("h-2")},
       .requests =
           {kViewManagerRead, kRootRead, create_view("dc-1"), read_view(1),
            "RetrieveProperties VirtualMachine[summary] VirtualMachine:vm-1 VirtualMachine:vm-2",
            "RetrieveProperties HostSystem[summary] HostSystem:h-1 HostSystem:h-2", kClusterRead}},
      {.name = "datacenter inside a folder is not found",
       .groups = {"VirtualMachine", "HostSystem"},
       .setup =
           [](FakeVCenter& s) {
             s.set_root({folder("group-h4")});
             s.add_datacenter(datacenter("dc-9"), {vm("vm-9")});
             add_objects(s, {vm("vm-9")});
           },
       .requests = {kViewManagerRead, kRootRead}},
      {.name = "two datacenters keep their order",
       .groups = {"VirtualMachine", "HostSystem"},
       .setup =
           [](FakeVCenter& s) {
             s.set_root({datacenter("dc-2"), datacenter("dc-1")});
             s.add_datacenter(datacenter("dc-1"), {vm("vm-1"), host("h-1")});
             s.add_datacenter(datacenter("dc-2"), {vm("vm-2"), host("h-2")});
             add_objects(s, {vm("vm-1"), host("h-1"), vm("vm-2"), host("h-2")});
           },
       .mors = {vm("vm-2"), host("h-2"), vm("vm-1"), host("h-1")},
       .vm_refs = {vm("vm-2"), vm("vm-1")},
       .host_refs = {host("h-2"), host("h-1")},
       .entities = {vm("vm-2"), host("h-2"), vm("vm-1"), host("h-1")},
       .requests =
           {kViewManagerRead, kRootRead, create_view("dc-2"), read_view(1), create_view("dc-1"),
            read_view(2),
            "RetrieveProperties VirtualMachine[summary] VirtualMachine:vm-2 VirtualMachine:vm-1",
            "RetrieveProperties HostSystem[summary] HostSystem:h-2 HostSystem:h-1"}},
      {.name = "no metric groups: clusters only, no summary request",
       .setup =
           [](FakeVCenter& s) {
             s.set_root({datacenter("dc-1")});
             Mors members = {vm("vm-1"), host("h-1"), cluster("c-1")};
             s.add_datacenter(datacenter("dc-1"), members);
             add_objects(s, members);
           },
       .mors = {cluster("c-1")},
       .cluster_refs = {cluster("c-1")},
       .requests = {kViewManagerRead, kRootRead, create_view("dc-1", "[ClusterComputeResource]"),
                    read_view(1), kClusterRead}},
      {.name = "cluster group named twice, datastores in no list",
       .groups = {"Datastore", "ClusterComputeResource", "VirtualMachine"},
       .setup =
           [](FakeVCenter& s) {
             s.set_root({datacenter("dc-1")});
             Mors members = {datastore("ds-1"), cluster("c-1"), vm("vm-1"), host("h-1")};
             s.add_datacenter(datacenter("dc-1"), members);
             add_objects(s, members);
           },
       .mors = {datastore("ds-1"), cluster("c-1"), vm("vm-1")},
       .vm_refs = {vm("vm-1")},
       .cluster_refs = {cluster("c-1")},
       .entities = {vm("vm-1")},
       .requests = {kViewManagerRead, kRootRead,
                    create_view("dc-1",
                                "[Datastore,ClusterComputeResource,VirtualMachine,"
                                "ClusterComputeResource]"),
                    read_view(1), "RetrieveProperties VirtualMachine[summary] VirtualMachine:vm-1",
                    kClusterRead}},
      {.name = "root folder answer without the object: no datacenters, no error",
       .groups = {"HostSystem"},
       .setup =
           [](FakeVCenter& s) {
             s.set_root({datacenter("dc-1")});
             s.add_datacenter(datacenter("dc-1"), {host("h-1")});
             s.unlisted.insert("Folder:group-d1");
           },
       .requests = {kViewManagerRead, kRootRead}}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVCenter server;
    c.setup(server);
    LogCapture io;
    auto session = server.session();
    std::optional<Inventory> found = discover(session, vcenter_with(c.groups), io.ctx);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->cluster_refs, c.cluster_refs);
    EXPECT_EQ(found->entities, c.entities);
    // The dump is written before any summary is asked for.
    EXPECT_EQ(io.out.text(), vim::dump(c.mors));
    ASSERT_TRUE(build_tag_tables(session, io.ctx, *found));
    EXPECT_EQ(testsupport::tag_maps(found->tables.labels, "VirtualMachine").size(),
              c.vm_refs.size());
    EXPECT_EQ(testsupport::tag_maps(found->tables.labels, "HostSystem").size(), c.host_refs.size());
    EXPECT_EQ(server.requests, c.requests);
    EXPECT_EQ(io.out.text(), vim::dump(c.mors));
    EXPECT_EQ(io.err.text(), "");
  }
}

TEST(Discover, DumpsTheJoinedViewsAndTheSummariesFollowThem) {
  FakeVCenter server;
  server.set_root({datacenter("dc-1")});
  server.add_datacenter(datacenter("dc-1"), {vm("vm-1"), host("host-2"), vm("vm-3")});
  server.add_vm("vm-1", "web01", "[ssd-01] web01/web01.vmx", host("host-2"));
  server.add_vm("vm-3", "db [old]", "[ssd-01] db/db.vmx");
  server.add_host("host-2", "esx02.Lab.local", "48");
  LogCapture io;
  auto session = server.session();
  auto found = discover(session, vcenter_with({"VirtualMachine", "HostSystem"}), io.ctx);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(io.out.text(),
            "([]ManagedObjectReference) (len=3 cap=3) {\n"
            " (ManagedObjectReference) VirtualMachine:vm-1,\n"
            " (ManagedObjectReference) HostSystem:host-2,\n"
            " (ManagedObjectReference) VirtualMachine:vm-3\n"
            "}\n");
  auto summaries = read_summaries(session, found->entities, io.ctx);
  ASSERT_TRUE(summaries.has_value());
  const Summaries& s = *summaries;
  ASSERT_EQ(s.vms.size(), 2u);
  EXPECT_EQ(s.vms[0].ref, vm("vm-1"));
  EXPECT_EQ(s.vms[0].host, host("host-2"));
  EXPECT_EQ(s.vms[0].config_text, "web01 false [ssd-01] web01/web01.vmx 32 0 0 1 0 0 u-vm-1    ");
  EXPECT_TRUE(s.vms[1].host.empty());
  ASSERT_EQ(s.hosts.size(), 1u);
  EXPECT_EQ(s.hosts[0].ref, host("host-2"));
  EXPECT_EQ(s.hosts[0].name, "esx02.Lab.local");
  EXPECT_EQ(s.hosts[0].numCpuThreads, 48);
}

TEST(FetchNames, NamesAsTheServerGivesThem) {
  FakeVCenter server;
  server.set_root({datacenter("dc-1")});
  Mors members = {vm("vm-1"), host("h-1"), vm("vm-2"), cluster("c-1"), vm("vm-3"), host("h-2")};
  server.add_datacenter(datacenter("dc-1"), members);
  add_objects(server, members);
  server.set_property(host("h-1"), "name", leaf("val", "ESX01.Lab.local"));
  server.unlisted.insert("VirtualMachine:vm-3");  // left out of every answer
  vcenter::Target vc = vcenter_with({"VirtualMachine", "HostSystem"});
  LogCapture io;
  auto session = server.session();
  Inventory found;
  found.entities = {vm("vm-1"), host("h-1"), vm("vm-2"), vm("vm-3"), host("h-2")};
  ASSERT_TRUE(fetch_names(session, vc, io.ctx, found));
  EXPECT_EQ(server.requests.back(),
            "RetrieveProperties ManagedEntity[name] VirtualMachine:vm-1 HostSystem:h-1 "
            "VirtualMachine:vm-2 VirtualMachine:vm-3 HostSystem:h-2");
  EXPECT_EQ(found.tables.names, (MorMap<std::string>{{vm("vm-1"), "vm-1"},
                                                     {host("h-1"), "ESX01.Lab.local"},
                                                     {vm("vm-2"), "vm-2"},
                                                     {host("h-2"), "h-2"}}));

  // An empty list still asks, with an empty object set.
  Inventory none;
  ASSERT_TRUE(fetch_names(session, vc, io.ctx, none));
  EXPECT_EQ(server.requests.back(), "RetrieveProperties ManagedEntity[name]");
  EXPECT_THAT(none.tables.names, IsEmpty());
  EXPECT_EQ(io.out.text() + io.err.text(), "");
}

}  // namespace
}  // namespace inventory
