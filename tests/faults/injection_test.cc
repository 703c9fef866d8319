// Names and instances from vCenter that look like line protocol (line breaks, quotes,
// backslashes, commas, equals signs, blanks) stay tag values: a real InfluxDB ends up with
// exactly the series expected, no more, each with its one point.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/influx_server.h"

namespace faults {
namespace {

using nlohmann::json;
using Tags = std::map<std::string, std::string>;

// What the server was given and how InfluxDB gives it back. Line breaks cannot be kept in the
// line protocol and read back as blanks; a backslash that would escape what follows (or the
// end) reads back as "/".
struct Name {
  std::string given;
  std::string stored;
};

const Name kCluster = {"Prod,rack=1 \"A\"\\", "Prod,rack=1 \"A\"/"};
const Name kEsx1 = {"esx 1,evil=1", "esx 1,evil=1"};
const Name kEsx2 = {"esx\\2", "esx\\2"};
const Name kEsx3 = {"esx3\nrack=9 f=1i", "esx3 rack=9 f=1i"};

struct Vm {
  Name name;  // stored lower case
  const Name* host;
  std::string datastore;  // stored as given
  bool clustered;
};

const std::vector<Vm> kVms = {
    {{"Web 01,evil=1\nhacked,host=x value=1i 0", "web 01,evil=1 hacked,host=x value=1i 0"},
     &kEsx1,
     "ds one,x=y",
     true},
    {{"DB \"Prod\"=\\", "db \"prod\"=/"}, &kEsx2, "back\\slash \"ds\"", true},
    {{"a\\ b\\,c\\=d\\e", "a/ b/,c/=d\\e"}, &kEsx3, "=eq", false},
};

// One series per instance, plus the aggregate.
const std::vector<Name> kInstances = {
    {"vmnic 0,x=1", "vmnic 0,x=1"}, {"A\\", "a/"},
    {"q\"uote", "q\"uote"},         {"line\nbreak x=1i", "line break x=1i"},
    {"Dot.Name", "dot_name"},       {"cr\r\nlf", "cr  lf"},
    {"tab\there", "tab\there"},
};

json scenario() {
  json vms = json::array();
  json clustered = json::array();
  for (const Vm& vm : kVms) {
    vms.push_back({{"name", vm.name.given},
                   {"host", vm.host->given},
                   {"datastore", vm.datastore},
                   {"annotation", "[evil]\n,host=x f=1i 0\n\"open"}});
    if (vm.clustered) clustered.push_back(vm.name.given);
  }
  json instances = json::array({""});
  for (const Name& i : kInstances) instances.push_back(i.given);
  return {{"inventory",
           {{"datacenters",
             {{{"name", "DC"},
               {"clusters",
                {{{"name", kCluster.given},
                  {"hosts", {{{"name", kEsx1.given}}, {{"name", kEsx2.given}}}},
                  {"dasVmConfig", clustered}}}},
               {"hosts", {{{"name", kEsx3.given}}}},
               {"vms", vms}}}}}},
          {"perf", {{"instances", {{"VirtualMachine", {{"net", instances}}}}}}}};
}

using Series = std::pair<std::string, Tags>;  // measurement and its non-empty tags

std::set<Series> expected_series(const std::string& host) {
  std::set<Series> out;
  for (const Name* esx : {&kEsx1, &kEsx2, &kEsx3}) {
    out.insert({"hostsystem", {{"host", host}, {"name", esx->stored}}});
  }
  for (const Vm& vm : kVms) {
    Tags tags = {{"host", host},
                 {"name", vm.name.stored},
                 {"datastore", vm.datastore},
                 {"esx", vm.host->stored}};
    if (vm.clustered) tags["cluster"] = kCluster.stored;
    out.insert({"virtualmachine", tags});
    for (const Name& instance : kInstances) {
      Tags with_instance = tags;
      with_instance["instance"] = instance.stored;
      out.insert({"net", with_instance});
    }
  }
  return out;
}

std::string show(const std::set<Series>& series) {
  std::string text;
  for (const auto& [measurement, tags] : series) {
    text += "  " + measurement;
    for (const auto& [k, v] : tags) text += " [" + k + "=" + v + "]";
    text += "\n";
  }
  return text;
}

TEST(Injection, HostileNamesStayTagValues) {
  auto vcenter = start_simulator(scenario().dump());
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::InfluxServer::start();
  ASSERT_TRUE(influx) << influx.error();
  ASSERT_TRUE((*influx)->create_database("vc"));

  TempDir dir;
  json config = base_config({vcenter_entry(*vcenter)}, (*influx)->address());
  config["Metrics"][0]["Definition"].push_back(
      {{"Metric", "net.usage.average"}, {"Instances", "*"}});
  Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  EXPECT_TRUE(lines_match({normalised_lines(got.out).back()}, {"@ sent data to Influxdb"}));

  auto answer = (*influx)->query_json("SELECT * FROM /.*/ GROUP BY *", "vc");
  ASSERT_TRUE(answer) << answer.error();
  std::set<Series> stored;
  const std::map<std::string, std::set<std::string>> fields = {
      {"hostsystem", {"time", "cpu_corecount_total", "cpu_usage_average"}},
      {"virtualmachine", {"time", "cpu_usage_average", "net_usage_average"}},
      {"net", {"time", "net_usage_average"}},
  };
  for (const json& s : (*answer)["results"][0].value("series", json::array())) {
    Series series{s["name"].get<std::string>(), {}};
    for (const auto& [key, value] : s["tags"].items()) {
      if (!value.get<std::string>().empty()) series.second[key] = value.get<std::string>();
    }
    ASSERT_EQ(s["values"].size(), 1u) << s.dump();
    // The query names every field of every measurement; a point has values for its own.
    std::set<std::string> filled;
    for (size_t i = 0; i < s["columns"].size(); ++i) {
      if (!s["values"][0][i].is_null()) filled.insert(s["columns"][i].get<std::string>());
    }
    auto wanted = fields.find(series.first);
    ASSERT_NE(wanted, fields.end()) << s.dump();
    EXPECT_EQ(filled, wanted->second) << s.dump();
    stored.insert(series);
  }
  const std::set<Series> expected = expected_series(vcenter->hostport());
  EXPECT_EQ(stored, expected) << "stored:\n" << show(stored) << "expected:\n" << show(expected);
}

}  // namespace
}  // namespace faults
