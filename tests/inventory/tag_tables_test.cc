#include "inventory/tag_tables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "inventory/discovery.h"
#include "support/fake_vcenter.h"
#include "support/labels.h"
#include "support/log_capture.h"

namespace inventory {
namespace {

using testsupport::cluster;
using testsupport::datacenter;
using testsupport::FakeVCenter;
using testsupport::host;
using testsupport::LogCapture;
using testsupport::vm;

using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

vcenter::Target vcenter_for_vms_and_hosts() {
  return vcenter::make_target(config::VCenter{.Hostname = "vc01.lab",
                                              .Username = "u",
                                              .Password = "p",
                                              .MetricGroups = {},
                                              .RequestLimits = {}},
                              {{"VirtualMachine", {}, {}}, {"HostSystem", {}, {}}});
}

int count(const Lines& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

TEST(TagTables, ClustersHostsAndVms) {
  FakeVCenter server;
  server.set_root({datacenter("dc-1")});
  server.add_datacenter(datacenter("dc-1"), {cluster("c-1"), host("h-1"), host("h-2"), host("h-3"),
                                             vm("vm-1"), vm("vm-2"), vm("vm-3"), vm("vm-4"),
                                             vm("vm-5"), cluster("c-2"), cluster("c-3")});
  server.add_cluster("c-1", "Prod [A]", {vm("vm-1"), vm("vm-2")});
  server.add_cluster("c-2", "eu-cl1", {vm("vm-2")});
  server.add_cluster("c-3", "empty", {});
  server.add_host("h-1", "esx01.Lab.local", "48");
  server.add_host("h-2", "ESX02", std::nullopt);
  server.add_host("h-3", "esx03", "-1");
  server.add_vm("vm-1", "web01", "[ssd-01] web01/web01.vmx", host("h-1"));
  server.add_vm("vm-2", "db [old]", "[SAN] db/db.vmx", host("h-2"));
  server.add_vm("vm-3", "orphan", "[ds1] orphan/orphan.vmx");
  server.add_vm("vm-4", "gone", "[ds1] gone/gone.vmx", host("h-9"));
  server.add_vm("vm-5", "plain", "plain/plain.vmx", host("h-3"), "keep [legacy]");
  LogCapture io;
  auto session = server.session();
  auto found = discover(session, vcenter_for_vms_and_hosts(), io.ctx);
  ASSERT_TRUE(found.has_value());
  ASSERT_TRUE(build_tag_tables(session, io.ctx, *found));
  const Tables* tables = &found->tables;

  const std::string cluster_request =
      "RetrieveProperties ClusterComputeResource[name,configuration] "
      "ClusterComputeResource:c-1 ClusterComputeResource:c-2 ClusterComputeResource:c-3";
  EXPECT_EQ(server.requests.back(), cluster_request);
  // The table of clusters the tags came from, asked for once more.
  EXPECT_EQ(read_vm_clusters(session, found->cluster_refs, io.ctx),
            (MorMap<std::string>{{vm("vm-1"), "Prod [A]"}, {vm("vm-2"), "eu-cl1"}}));
  EXPECT_EQ(server.requests.back(), cluster_request);
  EXPECT_EQ(testsupport::tag_maps(tables->labels, "HostSystem"),
            (MorMap<TagMap>{{host("h-1"), {{"name", "esx01.Lab.local"}}},
                            {host("h-2"), {{"name", "ESX02"}}},
                            {host("h-3"), {{"name", "esx03"}}}}));
  EXPECT_EQ(testsupport::field_maps(tables->labels),
            (MorMap<FieldMap>{{host("h-1"), {{"cpu_corecount_total", 48}}},
                              {host("h-3"), {{"cpu_corecount_total", -1}}}}));
  EXPECT_EQ(testsupport::tag_maps(tables->labels, "VirtualMachine"),
            (MorMap<TagMap>{
                {vm("vm-1"),
                 {{"datastore", "ssd-01"}, {"cluster", "Prod [A]"}, {"esx", "esx01.Lab.local"}}},
                {vm("vm-2"), {{"datastore", "old"}, {"cluster", "eu-cl1"}, {"esx", "ESX02"}}},
                {vm("vm-3"), {{"datastore", "ds1"}, {"esx", ""}}},
                {vm("vm-4"), {{"datastore", "ds1"}, {"esx", ""}}},
                {vm("vm-5"), {{"datastore", "legacy"}, {"esx", "esx03"}}}}));
  EXPECT_THAT(tables->names, IsEmpty());
  // Without -debug the cluster walk writes nothing.
  EXPECT_EQ(io.out_lines().back(), "}");
  EXPECT_EQ(count(io.out_lines(), "@ "), 0);
}

TEST(TagTables, NoClustersNoRequestNoDebugLines) {
  FakeVCenter server;
  LogCapture io;
  io.ctx.debug = true;
  auto session = server.session();
  server.add_vm("vm-1", "web", "[ds1] web.vmx", host("h-1"));
  Inventory found;
  found.entities = {vm("vm-1")};
  ASSERT_TRUE(build_tag_tables(session, io.ctx, found));
  EXPECT_EQ(server.requests,
            Lines{"RetrieveProperties VirtualMachine[summary] VirtualMachine:vm-1"});
  EXPECT_EQ(io.out.text(), "");
  EXPECT_EQ(testsupport::tag_maps(found.tables.labels, "VirtualMachine"),
            (MorMap<TagMap>{{vm("vm-1"), {{"datastore", "ds1"}, {"esx", ""}}}}));
}

TEST(TagTables, DebugWalksEveryClusterAndHaEntry) {
  FakeVCenter server;
  server.add_cluster("c-1", "Prod [A]", {vm("vm-1"), vm("vm-2")});
  server.add_cluster("c-2", "eu-cl1", {});
  LogCapture io;
  io.ctx.debug = true;
  auto session = server.session();
  Inventory found;
  found.cluster_refs = {cluster("c-1"), cluster("c-2")};
  ASSERT_TRUE(build_tag_tables(session, io.ctx, found));

  Lines logged, dump_heads;
  for (const std::string& line : io.out_lines()) {
    if (line.starts_with("@ ")) logged.push_back(line);
    if (line.starts_with("(")) dump_heads.push_back(line);
  }
  const std::string walk = "@ ---cluster name - you should see every cluster here---";
  const std::string what =
      "@ You should see the cluster object, clsuter configuration object, and cluster "
      "configuration dasvmconfig which should contain all VMs";
  const std::string vm_id = "@ --VM ID - you should see every VM ID here--";
  EXPECT_EQ(logged, (Lines{"@ going inside clusters", walk, "@ Prod [A]", what, vm_id, "@ vm-1",
                           vm_id, "@ vm-2", walk, "@ eu-cl1", what}));
  EXPECT_EQ(dump_heads,
            (Lines{"(ClusterComputeResource) {", "(ClusterConfigInfo) {",
                   "([]ClusterDasVmConfigInfo) (len=2 cap=2) {", "(ClusterComputeResource) {",
                   "(ClusterConfigInfo) {", "([]ClusterDasVmConfigInfo) {"}));
  // The dumps of a cluster come after its three lines and before its VM IDs.
  Lines out = io.out_lines();
  auto record = std::find(out.begin(), out.end(), "(ClusterComputeResource) {");
  auto first_id = std::find(out.begin(), out.end(), vm_id);
  EXPECT_LT(std::find(out.begin(), out.end(), what), record);
  EXPECT_LT(record, first_id);
}

// A custom attribute definition as the CustomFieldsManager's "field" lists it.
vim::Node definition(const std::string& key, const std::string& name, const std::string& type) {
  return testsupport::record(
      "CustomFieldDef",
      {testsupport::leaf("key", key), testsupport::leaf("name", name),
       testsupport::leaf("type", "string"), testsupport::leaf("managedObjectType", type)},
      "CustomFieldDef");
}

// Adds an entry of summary.customValue to the object.
void add_custom_value(FakeVCenter& server, const vim::Mor& object, const std::string& key,
                      const std::string& value) {
  server.objects[vim::to_string(object)].prop("summary")->val.children.push_back(
      testsupport::record("customValue",
                          {testsupport::leaf("key", key), testsupport::leaf("value", value)},
                          "CustomFieldStringValue"));
}

// What the attribute tags of one object hold, as name -> value.
TagMap attribute_map(const Tables& tables, const vim::Mor& object) {
  TagMap map;
  auto found = tables.labels.find(object);
  if (found == tables.labels.end()) return map;
  map = testsupport::tag_map(found->second);
  for (const char* built_in : {"name", "cluster", "datastore", "esx"}) map.erase(built_in);
  return map;
}

// How many objects have an attribute tag.
size_t with_attributes(const Tables& tables) {
  size_t count = 0;
  for (const auto& entry : tables.labels)
    count += attribute_map(tables, entry.first).empty() ? 0 : 1;
  return count;
}

class CustomAttributes : public testing::Test {
 protected:
  void SetUp() override {
    m_server.add_host("h-1", "esx01", "8");
    m_server.add_host("h-2", "esx02", "8");
    m_server.add_vm("vm-1", "web01", "[ds1] web01.vmx", host("h-1"));
    m_server.add_vm("vm-2", "db01", "[ds1] db01.vmx", host("h-2"));
    m_server.set_property(
        m_server.content.customFieldsManager, "field",
        testsupport::record(
            "val",
            {definition("101", "Owner", ""), definition("102", "Owner", "VirtualMachine"),
             definition("103", "Rack", "HostSystem"), definition("104", "Unlisted", "")},
            "ArrayOfCustomFieldDef"));
    m_found.entities = {vm("vm-1"), vm("vm-2"), host("h-1"), host("h-2")};
  }

  FakeVCenter m_server;
  Inventory m_found;
  LogCapture m_io;
};

TEST_F(CustomAttributes, ListedValuesOfEveryDefinitionOfTheName) {
  add_custom_value(m_server, vm("vm-1"), "101", "team\na");
  add_custom_value(m_server, vm("vm-1"), "104", "not listed");
  add_custom_value(m_server, vm("vm-2"), "102", "");  // no value: no tag
  add_custom_value(m_server, host("h-1"), "103", "R7\t\x7f");
  add_custom_value(m_server, host("h-2"), "102", "dba");
  add_custom_value(m_server, host("h-2"), "101", "ops");  // the later of one name counts
  auto session = m_server.session();
  ASSERT_TRUE(build_tag_tables(session, m_io.ctx, m_found,
                               {.custom_attributes = {"Owner", "Rack", "Missing"}}));
  EXPECT_EQ(
      m_server.requests.front(),
      "RetrieveProperties CustomFieldsManager[field] CustomFieldsManager:CustomFieldsManager");
  EXPECT_EQ(m_server.requests.size(), 3u);  // then the VM and the host summaries
  EXPECT_EQ(attribute_map(m_found.tables, vm("vm-1")), (TagMap{{"Owner", "team a"}}));
  EXPECT_EQ(attribute_map(m_found.tables, host("h-1")), (TagMap{{"Rack", "R7  "}}));
  EXPECT_EQ(attribute_map(m_found.tables, host("h-2")), (TagMap{{"Owner", "ops"}}));
  EXPECT_EQ(with_attributes(m_found.tables), 3u);  // vm-2 has none
  EXPECT_THAT(m_io.err_lines(), IsEmpty());
}

TEST_F(CustomAttributes, NoNamesNoRequestAndNoTags) {
  add_custom_value(m_server, vm("vm-1"), "101", "team a");
  auto session = m_server.session();
  ASSERT_TRUE(build_tag_tables(session, m_io.ctx, m_found));
  EXPECT_EQ(m_server.requests,
            (Lines{"RetrieveProperties VirtualMachine[summary] VirtualMachine:vm-1 "
                   "VirtualMachine:vm-2",
                   "RetrieveProperties HostSystem[summary] HostSystem:h-1 HostSystem:h-2"}));
  EXPECT_EQ(with_attributes(m_found.tables), 0u);
}

// A failed definitions request costs the attributes, not the tables: reported, counted, and
// the summaries are read without custom values.
TEST_F(CustomAttributes, FailedDefinitionsCostTheAttributesOnly) {
  add_custom_value(m_server, vm("vm-1"), "101", "team a");
  m_server.fail("RetrieveProperties CustomFieldsManager", "The session is not authenticated.");
  {
    auto session = m_server.session();
    EXPECT_TRUE(build_tag_tables(session, m_io.ctx, m_found, {.custom_attributes = {"Owner"}}));
  }
  EXPECT_EQ(m_io.err_lines(), (Lines{"@ Could not get custom attribute definitions",
                                     "@ Error:  The session is not authenticated."}));
  EXPECT_EQ(m_found.label_reads_failed, 1);
  EXPECT_EQ(count(m_server.requests, "RetrieveProperties"), 3);  // the summaries still follow
  EXPECT_EQ(m_found.tables.labels.size(), 4u);
  EXPECT_EQ(with_attributes(m_found.tables), 0u);
  m_server.failures.clear();

  // A key that is no number fails the summary, as any number of it does.
  add_custom_value(m_server, vm("vm-2"), "x1", "team a");
  LogCapture io;
  auto session = m_server.session();
  EXPECT_FALSE(build_tag_tables(session, io.ctx, m_found, {.custom_attributes = {"Owner"}}));
  EXPECT_EQ(io.out.text(),
            "invalid summary of VirtualMachine:vm-2: customValue.key is not a number: \"x1\"\n");
}

}  // namespace
}  // namespace inventory
