// ObjectIdTag and CustomAttributes: the program against the vSphere simulator (with custom
// attributes set on some of its objects) and a real InfluxDB, which must store what they add.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "influx/hostile_texts.h"
#include "sim/simulator.h"
#include "support/collector_pass.h"
#include "support/influx_server.h"
#include "support/log_lines.h"
#include "support/process.h"

namespace collect {
namespace {

using nlohmann::json;
using Tags = std::map<std::string, std::string>;

// Hostile attribute names and values, each read back differently: two names that InfluxDB
// reads back as one tag key would be one key given twice.
std::vector<influx_test::HostileText> hostile_texts() {
  std::vector<influx_test::HostileText> texts;
  std::set<std::string> keys;
  for (const influx_test::HostileText& t : influx_test::hostile_texts()) {
    if (keys.insert(t.read_back).second) texts.push_back(t);
  }
  return texts;
}

// Two VMs whose names differ in letter case only, on hosts of which one has attributes; a VM
// with every hostile attribute; one with no attribute at all.
std::string scenario() {
  json hostile = json::array();
  for (const auto& t : hostile_texts()) {
    hostile.push_back({{"name", t.text},
                       {"type", "VirtualMachine"},
                       {"values", {{{"object", "db01.lab.local"}, {"value", t.text}}}}});
  }
  json attributes = {
      {{"name", "Owner"},
       {"values",
        {{{"object", "web01.lab.local"}, {"value", "team a.lab.local"}},
         {{"object", "esx01.lab.local"}, {"value", "ops"}}}}},
      {{"name", "Owner"},  // another definition of the name, for VMs only
       {"type", "VirtualMachine"},
       {"values", {{{"object", "Web01.lab.local"}, {"value", "line one\nline\ttwo"}}}}},
      {{"name", "Host"}, {"values", {{{"object", "esx02.lab.local"}, {"value", "rack 7"}}}}},
      {{"name", "Empty"}, {"values", {{{"object", "web01.lab.local"}, {"value", ""}}}}},
      {{"name", "Unlisted"}, {"values", {{{"object", "build01.lab.local"}, {"value", "x"}}}}},
      {{"name", "tab\tin name"}, {"values", {{{"object", "build01.lab.local"}, {"value", "\t"}}}}},
  };
  attributes.insert(attributes.end(), hostile.begin(), hostile.end());
  json scenario = {
      {"inventory",
       {{"datacenters",
         {{{"name", "Lab"},
           {"hosts", {{{"name", "esx01.lab.local"}}, {{"name", "esx02.lab.local"}}}},
           {"vms",
            {{{"name", "web01.lab.local"}, {"host", "esx01.lab.local"}},
             {{"name", "Web01.lab.local"}, {"host", "esx02.lab.local"}},
             {{"name", "db01.lab.local"}, {"host", "esx01.lab.local"}},
             {{"name", "build01.lab.local"}, {"host", "esx02.lab.local"}}}}}}}}},
      {"perf",
       {{"instances",
         {{"VirtualMachine", {{"cpu", {"0", ""}}}}, {"HostSystem", {{"net", {"vmnic0", ""}}}}}}}},
      {"custom_attributes", attributes},
  };
  return scenario.dump();
}

using Point = testsupport::StoredPoint;

class Identity : public testsupport::PassSuite {
 protected:
  static void SetUpTestSuite() {
    auto simulator = testsupport::start_simulator(scenario());
    ASSERT_TRUE(simulator) << simulator.error();
    s_simulator.emplace(std::move(*simulator));
    ASSERT_NO_FATAL_FAILURE(PassSuite::SetUpTestSuite());
  }
  static void TearDownTestSuite() {
    PassSuite::TearDownTestSuite();
    s_simulator.reset();
  }

  json configuration(const std::string& database) const {
    return pass_config(
        *s_simulator,
        {testsupport::metric_group({"VirtualMachine", "HostSystem"},
                                   {{"cpu.usage.average", "*"}, {"net.usage.average", "*"}})},
        database);
  }

  // One pass with `config` into `database`, which is made first.
  testsupport::Outcome run(const json& config, const std::string& database) {
    EXPECT_TRUE(s_influx->create_database(database));
    return run_pass(config, s_simulator->ca_file());
  }

  std::string id(const std::string& type, const std::string& name) const {
    return s_simulator->id_of(type, name);
  }

  static inline std::optional<sim::Simulator> s_simulator;
};

TEST_F(Identity, EveryPointOfAnObjectCarriesItsIdAndItsListedAttributes) {
  json config = configuration("tagged");
  config["ObjectIdTag"] = true;
  config["SelfMetrics"] = true;
  config["CustomAttributes"] = {"host", "Owner", "Host", "Empty", "Missing", "tab\tin name"};
  for (const auto& t : hostile_texts()) config["CustomAttributes"].push_back(t.text);
  testsupport::Outcome got = run(config, "tagged");
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(testsupport::masked_lines(got.err, "@ "),
            (std::vector<std::string>{"@ Could not decode configuration file",
                                      "@ CustomAttributes[0]: \"host\" is a built-in tag"}));

  // The tags each object's points carry beyond the usual ones, by object id.
  Tags db01;
  for (const auto& t : hostile_texts()) db01[t.read_back] = t.read_back;
  const std::map<std::string, Tags> attributes = {
      {id("VirtualMachine", "web01.lab.local"), {{"Owner", "team a.lab.local"}}},
      {id("VirtualMachine", "Web01.lab.local"), {{"Owner", "line one line two"}}},
      {id("VirtualMachine", "db01.lab.local"), db01},
      {id("VirtualMachine", "build01.lab.local"), {{"tab\tin name", " "}}},
      {id("HostSystem", "esx01.lab.local"), {{"Owner", "ops"}}},
      {id("HostSystem", "esx02.lab.local"), {{"Host", "rack 7"}}},
  };
  const std::set<std::string> usual = {"host", "name", "datastore", "cluster", "esx", "instance"};
  std::map<std::string, std::set<std::string>> measurements;  // by object id
  std::vector<Point> points = stored_points("tagged");
  for (const Point& p : points) {
    SCOPED_TRACE(p.measurement + " " + json(p.tags).dump());
    if (p.measurement == "vc2influx") {
      EXPECT_EQ(p.tags, (Tags{{"host", s_simulator->hostport()}}));
      continue;
    }
    ASSERT_TRUE(p.tags.contains("moid"));
    const std::string moid = p.tags.at("moid");
    ASSERT_TRUE(attributes.contains(moid));
    Tags extra;
    for (const auto& [key, value] : p.tags) {
      if (!usual.contains(key) && key != "moid") extra[key] = value;
    }
    EXPECT_EQ(extra, attributes.at(moid));
    measurements[moid].insert(p.measurement);
  }
  for (const auto& [moid, tags] : attributes) {
    const bool vm = moid.starts_with("vm-");
    EXPECT_EQ(measurements[moid],
              (std::set<std::string>{vm ? "virtualmachine" : "hostsystem", vm ? "cpu" : "net"}))
        << moid;
  }
  // web01 and Web01 are two series of one name.
  EXPECT_EQ(std::ranges::count_if(points,
                                  [](const Point& p) {
                                    return p.measurement == "virtualmachine" &&
                                           p.tags.at("name") == "web01";
                                  }),
            2);
}

// The attributes cost one request per run: their definitions. The values come with the
// summaries.
TEST_F(Identity, OneRequestMoreForTheAttributes) {
  const size_t before = s_simulator->requests().size();
  testsupport::Outcome plain = run(configuration("plain"), "plain");
  const size_t between = s_simulator->requests().size();
  json config = configuration("attributes");
  config["ObjectIdTag"] = true;
  config["CustomAttributes"] = {"Owner"};
  testsupport::Outcome tagged = run(config, "attributes");
  const std::vector<sim::LoggedRequest> requests = s_simulator->requests();
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(tagged.err, "");
  EXPECT_EQ(requests.size() - between, between - before + 1);
  size_t definitions = 0;
  for (size_t i = between; i < requests.size(); ++i) {
    if (requests[i].body.find("<type>CustomFieldsManager</type>") != std::string::npos) {
      ++definitions;
    }
  }
  EXPECT_EQ(definitions, 1u);
}

}  // namespace
}  // namespace collect
