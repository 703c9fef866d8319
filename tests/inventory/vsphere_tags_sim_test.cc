// vSphere tags read through the simulator's REST endpoint over HTTPS: which tags each object
// gets, what a failed read reports and leaves behind, and how many requests it takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inventory/vsphere_tags.h"
#include "sim/simulator.h"
#include "support/labels.h"
#include "support/log_capture.h"
#include "support/simulated_vcenter.h"

namespace inventory {
namespace {

using nlohmann::json;
using ::testing::IsEmpty;

// One cluster with a host, a standalone host, three VMs (one without tags); a single-valued and
// a multi-valued category, tag names that line protocol must escape, and an unlisted category.
json scenario() {
  return {
      {"inventory",
       {{"datacenters",
         {{{"name", "dc"},
           {"clusters", {{{"name", "cl1"}, {"hosts", {{{"name", "esx01"}}}}}}},
           {"hosts", {{{"name", "esx02"}}}},
           {"vms",
            {{{"name", "web01"}, {"host", "esx01"}},
             {{"name", "db01"}, {"host", "esx02"}},
             {{"name", "bare01"}, {"host", "esx02"}}}}}}}}},
      {"tag_categories",
       {{{"name", "Env"},
         {"cardinality", "SINGLE"},
         {"tags",
          {{{"name", "prod"}, {"objects", {"web01", "esx01", "cl1", "datastore1"}}},
           {{"name", "test"}, {"objects", {"db01"}}}}}},
        {{"name", "App Tier"},
         {"tags",
          {{{"name", "web"}, {"objects", {"web01"}}},
           {{"name", "db"}, {"objects", {"web01", "db01"}}},
           {{"name", "a,b c=d\"e"}, {"objects", {"db01"}}},
           {{"name", "tab\tline\nend"}, {"objects", {"esx02"}}},
           {{"name", "unused"}}}}},
        {{"name", "Unlisted"}, {"tags", {{{"name", "x"}, {"objects", {"web01"}}}}}}}},
  };
}

vcenter::Login login_of(const sim::Simulator& simulator,
                        std::string password = testsupport::kPassword) {
  return vcenter::Login{.address = simulator.hostport(),
                        .user = testsupport::kUser,
                        .password = std::move(password),
                        .password_file = {},
                        .ca_file = {}};
}

TagMap tags_of(const Tables& tables, const vim::Mor& object) {
  auto found = tables.labels.find(object);
  return found == tables.labels.end() ? TagMap{} : testsupport::tag_map(found->second);
}

// The REST requests the simulator saw, by label.
std::vector<std::string> rest_requests(const sim::Simulator& simulator) {
  std::vector<std::string> out;
  for (const sim::LoggedRequest& r : simulator.requests()) {
    if (r.method.find(" /rest/") != std::string::npos) out.push_back(r.method);
  }
  return out;
}

size_t count_with(const std::vector<std::string>& requests, std::string_view text) {
  return static_cast<size_t>(std::ranges::count_if(
      requests, [&](const std::string& r) { return r.find(text) != std::string::npos; }));
}

TEST(JoinedTagNames, SortedByBytesCommasEscapedControlsBlanked) {
  struct Case {
    std::vector<std::string> names;
    std::string joined;
  };
  const std::vector<Case> cases = {
      {.names = {"prod"}, .joined = "prod"},
      {.names = {"web", "DB", "db", "äpp"}, .joined = "DB,db,web,äpp"},
      {.names = {"a,b", "a"}, .joined = "a,a\\,b"},
      {.names = {"x\ty", "x\x7f"}, .joined = "x ,x y"},
      {.names = {"prod", "db", "prod"}, .joined = "db,prod"},
  };
  for (const Case& c : cases) EXPECT_EQ(joined_tag_names(c.names), c.joined);
}

TEST(VsphereTags, ListedCategoriesOnEveryTaggedObject) {
  auto simulator = testsupport::start_simulator(scenario().dump());
  ASSERT_TRUE(simulator) << simulator.error();
  sim::ScopedCaTrust trust(*simulator);
  testsupport::LogCapture logs;
  Tables tables;
  const vim::Mor web01{"VirtualMachine", simulator->id_of("VirtualMachine", "web01")};
  tables.labels[web01] = testsupport::labels({{"Owner", "team a"}});

  ASSERT_TRUE(read_vsphere_tags(login_of(*simulator), {"Env", "App Tier", "Missing", "Env"},
                                vcenter::rest_client_factory({}), logs.ctx, tables));

  auto ref = [&](const char* type, const char* name) {
    return vim::Mor{type, simulator->id_of(type, name)};
  };
  EXPECT_EQ(tags_of(tables, web01),
            (TagMap{{"Owner", "team a"}, {"Env", "prod"}, {"App Tier", "db,web"}}));
  EXPECT_EQ(tags_of(tables, ref("VirtualMachine", "db01")),
            (TagMap{{"Env", "test"}, {"App Tier", "a\\,b c=d\"e,db"}}));
  EXPECT_EQ(tags_of(tables, ref("HostSystem", "esx01")), (TagMap{{"Env", "prod"}}));
  EXPECT_EQ(tags_of(tables, ref("HostSystem", "esx02")), (TagMap{{"App Tier", "tab line end"}}));
  EXPECT_EQ(tags_of(tables, ref("ClusterComputeResource", "cl1")), (TagMap{{"Env", "prod"}}));
  EXPECT_EQ(tags_of(tables, ref("Datastore", "datastore1")), (TagMap{{"Env", "prod"}}));
  EXPECT_EQ(tables.labels.size(), 6u);  // bare01 has none
  EXPECT_EQ(logs.err_lines(), (std::vector<std::string>{"@ Tag category not found on vcenter: " +
                                                        simulator->hostport() + " \"Missing\""}));
  EXPECT_THAT(logs.out_lines(), IsEmpty());

  // A session, every category by id, the listed ones' tags, all objects at once, each tag that
  // labels one by id (not "unused").
  std::vector<std::string> requests = rest_requests(*simulator);
  EXPECT_EQ(requests.size(), 1u + 1 + 3 + 2 + 1 + 6 + 1);
  EXPECT_EQ(requests.front(), "POST /rest/com/vmware/cis/session");
  EXPECT_EQ(count_with(requests, "GET /rest/com/vmware/cis/tagging/category/id:"), 3u);
  EXPECT_EQ(count_with(requests, "~action=list-tags-for-category"), 2u);
  EXPECT_EQ(count_with(requests, "GET /rest/com/vmware/cis/tagging/tag/id:"), 6u);
  EXPECT_EQ(count_with(requests, "~action=list-attached-objects-on-tags"), 1u);
  EXPECT_EQ(requests.back(), "DELETE /rest/com/vmware/cis/session");
  const std::string session = simulator->requests().back().session;
  EXPECT_FALSE(session.empty());
  for (const sim::LoggedRequest& r : simulator->requests()) EXPECT_EQ(r.status, 200) << r.method;
}

// A failed read: one report, the tables as they were, and the session ended when one was
// opened.
TEST(VsphereTags, FailedReadsCostTheTagsOnly) {
  struct Case {
    const char* name;
    json rest_faults = json::array();
    std::string password = testsupport::kPassword;
    // The error after "Error:  ", and how it ends when not the whole of it; HOST stands for the
    // simulator's host and port.
    std::string error = {};
    std::string error_end = {};
    size_t requests = 0;
    bool logged_out = true;
  };
  const std::vector<Case> cases = {
      {.name = "login refused",
       .password = "wrong",
       .error = "Post \"https://HOST/rest/com/vmware/cis/session\": HTTP status 401: "
                "com.vmware.vapi.std.errors.unauthenticated: Authentication required.",
       .requests = 1,
       .logged_out = false},
      {.name = "endpoint down",
       .rest_faults = {{{"kind", "status"}, {"status", 503}, {"body", "<html>down</html>"}}},
       .error = "Post \"https://HOST/rest/com/vmware/cis/session\": HTTP status 503: "
                "<html>down</html>",
       .requests = 1,
       .logged_out = false},
      {.name = "listing failing",
       .rest_faults = {{{"request", "list-attached-objects-on-tags"},
                        {"kind", "status"},
                        {"status", 500}}},
       .error = "Post \"https://HOST/rest/com/vmware/cis/tagging/tag-association"
                "?~action=list-attached-objects-on-tags\": HTTP status 500: "
                "com.vmware.vapi.std.errors.internal_server_error: Internal Server Error",
       .requests = 9},
      {.name = "answer cut",
       .rest_faults = {{{"request", "GET /rest/com/vmware/cis/tagging/tag/id:"},
                        {"nth", 2},
                        {"kind", "cut"}}},
       .error = "Get \"https://HOST/rest/com/vmware/cis/tagging/tag/id:",
       .error_end = "\": Failure when receiving data from the peer: Recv failure: Connection "
                    "reset by peer",
       .requests = 15},  // the names are asked together: all six were under way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json sc = scenario();
    sc["rest_faults"] = c.rest_faults;
    auto simulator = testsupport::start_simulator(sc.dump());
    ASSERT_TRUE(simulator) << simulator.error();
    sim::ScopedCaTrust trust(*simulator);
    testsupport::LogCapture logs;
    Tables tables;
    EXPECT_FALSE(read_vsphere_tags(login_of(*simulator, c.password), {"Env", "App Tier"},
                                   vcenter::rest_client_factory({}), logs.ctx, tables));
    EXPECT_THAT(tables.labels, IsEmpty());
    std::vector<std::string> err = logs.err_lines();
    ASSERT_EQ(err.size(), 2u) << testing::PrintToString(err);
    EXPECT_EQ(err[0], "@ Could not read vSphere tags from vcenter:  " + simulator->hostport());
    std::string error = c.error;
    for (size_t at; (at = error.find("HOST")) != std::string::npos;) {
      error.replace(at, 4, simulator->hostport());
    }
    if (c.error_end.empty()) {
      EXPECT_EQ(err[1], "@ Error:  " + error);
    } else {
      EXPECT_THAT(err[1], ::testing::AllOf(::testing::StartsWith("@ Error:  " + error),
                                           ::testing::EndsWith(c.error_end)));
    }
    std::vector<std::string> requests = rest_requests(*simulator);
    EXPECT_EQ(requests.size(), c.requests) << testing::PrintToString(requests);
    EXPECT_EQ(count_with(requests, "DELETE /rest/com/vmware/cis/session"), c.logged_out ? 1u : 0u);
  }
}

// 1,000 tags in two categories over 40,000 VMs and 2,000 hosts: the requests grow with the
// tags, not with the objects.
TEST(VsphereTags, RequestsGrowWithTheTagsNotTheObjects) {
  json sc = {{"inventory", {{"generate", {{"vms", 40000}, {"hosts", 2000}}}}},
             {"tag_generate", {{"categories", 2}, {"tags", 1000}}}};
  auto simulator =
      testsupport::start_simulator(sc.dump(), {.ready_timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(simulator) << simulator.error();
  sim::ScopedCaTrust trust(*simulator);
  testsupport::LogCapture logs;
  Tables tables;
  ASSERT_TRUE(read_vsphere_tags(login_of(*simulator), {"gen-cat0", "gen-cat1"},
                                vcenter::rest_client_factory({}), logs.ctx, tables));
  EXPECT_THAT(logs.err_lines(), IsEmpty());
  ASSERT_EQ(tables.labels.size(), 42000u);
  for (const auto& [object, labels] : tables.labels) ASSERT_EQ(labels.tags.size(), 2u);
  const vim::Mor vm7{"VirtualMachine", simulator->id_of("VirtualMachine", "vm00007")};
  EXPECT_EQ(tags_of(tables, vm7).size(), 2u);
  // Session, category list, 2 categories, 2 tag lists, the attachments, 1,000 tags, logout:
  // within 4 + 2 x categories + tags.
  EXPECT_EQ(rest_requests(*simulator).size(), 1u + 1 + 2 + 2 + 1000 + 1 + 1);
}

}  // namespace
}  // namespace inventory
