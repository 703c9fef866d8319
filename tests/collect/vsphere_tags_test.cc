// TagCategories: the program against the vSphere simulator (with tags behind its REST endpoint)
// and a real InfluxDB, which must hold exactly the documented tags on every point; and what a
// pass does when the REST endpoint is down.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "support/collector_pass.h"
#include "support/influx_server.h"
#include "support/log_lines.h"
#include "support/process.h"

namespace collect {
namespace {

using nlohmann::json;
using Tags = std::map<std::string, std::string>;

// A cluster host and a standalone host, three VMs of which one has no tags, the cluster and
// the datastore with points of their own; a single-valued and a multi-valued category, and one
// not listed.
json scenario(json rest_faults = json::array()) {
  return {
      {"inventory",
       {{"datacenters",
         {{{"name", "Lab"},
           {"clusters",
            {{{"name", "Prod"},
              {"hosts", {{{"name", "esx01.lab.local"}}}},
              {"dasVmConfig", {"web01.lab.local"}}}}},
           {"hosts", {{{"name", "esx02.lab.local"}}}},
           {"vms",
            {{{"name", "web01.lab.local"}, {"host", "esx01.lab.local"}},
             {{"name", "db01.lab.local"}, {"host", "esx02.lab.local"}},
             {{"name", "bare01.lab.local"}, {"host", "esx02.lab.local"}}}}}}}}},
      {"states",
       {{"clusters", {{{"name", "Prod"}, {"total_cpu", 8400}}}},
        {"datastores", {{{"name", "datastore1"}, {"capacity", 1000}, {"free_space", 400}}}}}},
      {"perf",
       {{"instances",
         {{"VirtualMachine", {{"cpu", {"0", ""}}}}, {"HostSystem", {{"net", {"vmnic0", ""}}}}}}}},
      {"tag_categories",
       {{{"name", "Environment"},
         {"cardinality", "SINGLE"},
         {"tags",
          {{{"name", "prod"},
            {"objects", {"web01.lab.local", "esx01.lab.local", "Prod", "datastore1"}}},
           {{"name", "test.lab.local"}, {"objects", {"db01.lab.local"}}}}}},
        {{"name", "Application"},
         {"tags",
          {{{"name", "web"}, {"objects", {"web01.lab.local"}}},
           {{"name", "db"}, {"objects", {"web01.lab.local", "db01.lab.local"}}},
           {{"name", "a,b"}, {"objects", {"db01.lab.local"}}},
           {{"name", "ops team"}, {"objects", {"esx02.lab.local"}}}}}},
        {{"name", "Unlisted"}, {"tags", {{{"name", "x"}, {"objects", {"web01.lab.local"}}}}}}}},
      {"rest_faults", rest_faults},
  };
}

using Point = testsupport::StoredPoint;

class VsphereTags : public testsupport::PassSuite {
 protected:
  static json configuration(const sim::Simulator& simulator, const std::string& database) {
    json config = pass_config(
        simulator,
        {testsupport::metric_group({"VirtualMachine", "HostSystem"},
                                   {{"cpu.usage.average", "*"}, {"net.usage.average", "*"}}),
         // The clusters' and datastores' historical counters: points of their own too.
         testsupport::metric_group({"ClusterComputeResource", "Datastore"},
                                   {{"cpu.usage.average", ""}})},
        database);
    config["HistoricalInterval"] = 300;
    config["ObjectIdTag"] = true;
    config["ClusterMetrics"] = true;
    config["DatastoreMetrics"] = true;
    config["FailureExitStatus"] = 3;
    config["TagCategories"] = {"Environment", "Application"};
    return config;
  }

  testsupport::Outcome run(const sim::Simulator& simulator, const json& config,
                           const std::string& database) {
    EXPECT_TRUE(s_influx->create_database(database));
    return run_pass(config, simulator.ca_file());
  }

  // The tags of each point beyond the usual ones, by its object's id; every object is checked
  // to have all its points.
  static void expect_tags(const std::vector<Point>& points,
                          const std::map<std::string, Tags>& expected) {
    const std::set<std::string> usual = {"host", "name",     "datastore",  "cluster", "esx",
                                         "moid", "instance", "datacenter", "type"};
    std::map<std::string, std::set<std::string>> measurements;
    for (const Point& p : points) {
      SCOPED_TRACE(p.measurement + " " + json(p.tags).dump());
      ASSERT_TRUE(p.tags.contains("moid"));
      const std::string moid = p.tags.at("moid");
      ASSERT_TRUE(expected.contains(moid));
      Tags extra;
      for (const auto& [key, value] : p.tags) {
        if (!usual.contains(key)) extra[key] = value;
      }
      EXPECT_EQ(extra, expected.at(moid));
      measurements[moid].insert(p.measurement);
    }
    const std::map<std::string, std::set<std::string>> by_kind = {
        {"vm-", {"virtualmachine", "cpu"}},
        {"host-", {"hostsystem", "net"}},
        {"clustercomputeresource-", {"clustercomputeresource"}},
        {"datastore-", {"datastore"}}};
    for (const auto& [moid, tags] : expected) {
      auto kind =
          std::ranges::find_if(by_kind, [&](const auto& k) { return moid.starts_with(k.first); });
      ASSERT_NE(kind, by_kind.end()) << moid;
      EXPECT_EQ(measurements[moid], kind->second) << moid;
    }
  }
};

TEST_F(VsphereTags, InfluxHoldsTheListedCategoriesOnEveryPoint) {
  auto simulator = testsupport::start_simulator(scenario().dump());
  ASSERT_TRUE(simulator) << simulator.error();
  testsupport::Outcome got = run(*simulator, configuration(*simulator, "tags"), "tags");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  auto id = [&](const char* type, const char* name) { return simulator->id_of(type, name); };
  // Names sorted by byte value and joined by ","; the comma of "a,b" was written "\," and
  // arrives as "/,"; Domain stays in tag names.
  expect_tags(stored_points("tags"),
              {
                  {id("VirtualMachine", "web01.lab.local"),
                   {{"Environment", "prod"}, {"Application", "db,web"}}},
                  {id("VirtualMachine", "db01.lab.local"),
                   {{"Environment", "test.lab.local"}, {"Application", "a/,b,db"}}},
                  {id("VirtualMachine", "bare01.lab.local"), {}},
                  {id("HostSystem", "esx01.lab.local"), {{"Environment", "prod"}}},
                  {id("HostSystem", "esx02.lab.local"), {{"Application", "ops team"}}},
                  {id("ClusterComputeResource", "Prod"), {{"Environment", "prod"}}},
                  {id("Datastore", "datastore1"), {{"Environment", "prod"}}},
              });
}

// The REST endpoint down: every point is written, without the category tags; one failure
// report; the exit status FailureExitStatus gives.
TEST_F(VsphereTags, EndpointDownCostsTheTagsNotThePoints) {
  auto simulator = testsupport::start_simulator(
      scenario({{{"kind", "status"}, {"status", 503}, {"body", "Service Unavailable"}}}).dump());
  ASSERT_TRUE(simulator) << simulator.error();
  testsupport::Outcome got = run(*simulator, configuration(*simulator, "down"), "down");
  EXPECT_EQ(got.status, 3);
  const std::string host = simulator->hostport();
  EXPECT_EQ(testsupport::masked_lines(got.err, "@ "),
            (std::vector<std::string>{"@ Could not read vSphere tags from vcenter:  " + host,
                                      "@ Error:  Post \"https://" + host +
                                          "/rest/com/vmware/cis/session\": HTTP status 503: "
                                          "Service Unavailable"}));
  EXPECT_NE(got.out.find("sent data to Influxdb"), std::string::npos);
  auto id = [&](const char* type, const char* name) { return simulator->id_of(type, name); };
  expect_tags(stored_points("down"), {
                                         {id("VirtualMachine", "web01.lab.local"), {}},
                                         {id("VirtualMachine", "db01.lab.local"), {}},
                                         {id("VirtualMachine", "bare01.lab.local"), {}},
                                         {id("HostSystem", "esx01.lab.local"), {}},
                                         {id("HostSystem", "esx02.lab.local"), {}},
                                         {id("ClusterComputeResource", "Prod"), {}},
                                         {id("Datastore", "datastore1"), {}},
                                     });
}

}  // namespace
}  // namespace collect
