// HistoricalInterval against the vSphere simulator (its historical intervals, roll-up delay,
// maxQueryMetrics and the way it counts cluster queries) and a real InfluxDB: what is stored,
// what is logged, and what the historical requests hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sim/simulator.h"
#include "support/collector_pass.h"
#include "support/influx_server.h"
#include "support/log_lines.h"
#include "support/process.h"

namespace collect {
namespace {

using nlohmann::json;

// A cluster with a resource pool below its root pool, two datastores, a VM on each. The
// memory counter's samples alternate between a value and none, so its latest value may lie
// one sample before the CPU counter's.
json scenario(json historical, const json& vanish = json::array()) {
  historical["pools"] = {{{"name", "web"}, {"cluster", "Prod"}}};
  return {
      {"inventory",
       {{"datacenters",
         {{{"name", "Lab"},
           {"clusters", {{{"name", "Prod"}, {"hosts", {{{"name", "esx01.lab.local"}}}}}}},
           {"vms",
            {{{"name", "web01"}, {"host", "esx01.lab.local"}, {"datastore", "SAN-01"}},
             {{"name", "db01"},
              {"host", "esx01.lab.local"},
              {"datastore", "Local.lab.local"}}}}}}}}},
      {"perf",
       {{"values", {{"cpu.usage.average", {5000}}, {"mem.usage.average", {4200, -1}}}},
        {"default", {1}}}},
      {"historical", historical},
      {"vanish", vanish},
  };
}

json metric(const std::vector<std::string>& types, const std::vector<std::string>& counters) {
  std::vector<std::pair<std::string, std::string>> aggregates;
  for (const std::string& c : counters) aggregates.emplace_back(c, "");
  return testsupport::metric_group(types, aggregates);
}

const std::vector<std::string> kHistoricalTypes = {"ClusterComputeResource", "Datastore",
                                                   "ResourcePool", "Datacenter"};

using Tags = std::map<std::string, std::string>;
using Fields = std::map<std::string, int64_t>;
using Stored = std::tuple<std::string, Tags, Fields, int64_t>;  // measurement, tags, fields, time

// What the historical requests of a pass held.
struct Sent {
  int requests = 0;
  int refused = 0;
  int most_pairs = 0;
  int most_clusters = 0;
};

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

Sent historical_requests(const sim::Simulator& simulator) {
  Sent sent;
  for (const sim::LoggedRequest& r : simulator.requests()) {
    if (r.method != "QueryPerf" || r.body.find("<intervalId>20<") != std::string::npos) continue;
    ++sent.requests;
    if (r.status != 200) ++sent.refused;
    sent.most_pairs = std::max(sent.most_pairs, occurrences(r.body, "<metricId>"));
    sent.most_clusters = std::max(sent.most_clusters,
                                  occurrences(r.body, "<entity type=\"ClusterComputeResource\">"));
  }
  return sent;
}

class Historical : public testsupport::PassSuite {
 protected:
  json configuration(const sim::Simulator& simulator, const std::string& database,
                     std::optional<int64_t> interval,
                     const std::vector<std::string>& counters = {"cpu.usage.average",
                                                                 "mem.usage.average"}) const {
    json config = pass_config(
        simulator,
        {metric({"VirtualMachine"}, {"cpu.usage.average"}), metric(kHistoricalTypes, counters)},
        database);
    config["FailureExitStatus"] = 3;
    if (interval) config["HistoricalInterval"] = *interval;
    return config;
  }

  testsupport::Outcome run(const sim::Simulator& simulator, const json& config) const {
    return run_pass(config, simulator.ca_file());
  }

  // The stored points of the historical measurements, with their times.
  static std::multiset<Stored> stored(const std::string& database) {
    std::multiset<Stored> points;
    auto answer = s_influx->stored_points(
        database,
        "SELECT * FROM clustercomputeresource, datastore, resourcepool, datacenter GROUP BY *");
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return points;
    for (auto& p : *answer) points.emplace(p.measurement, p.tags, p.fields, p.time);
    return points;
  }

  static int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  // The points of the scenario's objects when the latest sample rolled up lies at `latest`
  // (seconds): the CPU counter's there, the memory counter's at the latest even place of the
  // grid, in one point when both fall together.
  static std::multiset<Stored> expected(const sim::Simulator& simulator, int64_t latest) {
    const std::string vc = simulator.hostport();
    const int64_t memory_at = (latest / 300) % 2 == 0 ? latest : latest - 300;
    const std::vector<std::pair<std::string, Tags>> objects = {
        {"datacenter", {{"name", "lab"}}},
        {"clustercomputeresource", {{"name", "prod"}, {"cluster", "Prod"}, {"datacenter", "Lab"}}},
        {"resourcepool", {{"name", "resources"}, {"datacenter", "Lab"}}},
        {"resourcepool", {{"name", "web"}, {"datacenter", "Lab"}}},
        {"datastore", {{"name", "san-01"}, {"datastore", "SAN-01"}, {"datacenter", "Lab"}}},
        {"datastore", {{"name", "local"}, {"datastore", "Local.lab.local"}, {"datacenter", "Lab"}}},
    };
    std::multiset<Stored> out;
    for (auto [measurement, tags] : objects) {
      tags["host"] = vc;
      if (memory_at == latest) {
        out.emplace(measurement, tags,
                    Fields{{"cpu_usage_average", 5000}, {"mem_usage_average", 4200}}, latest);
      } else {
        out.emplace(measurement, tags, Fields{{"cpu_usage_average", 5000}}, latest);
        out.emplace(measurement, tags, Fields{{"mem_usage_average", 4200}}, memory_at);
      }
    }
    return out;
  }

  // The latest sample the simulator had rolled up during [from, to]: its roll-up delay is 420 s.
  static std::set<int64_t> possible_latest(int64_t from, int64_t to) {
    std::set<int64_t> times;
    for (int64_t t = from - 420; t <= to - 420; ++t) times.insert(t - t % 300);
    return times;
  }
};

// Each type's points, from the latest samples, within the server's limit as its option
// manager gives it, without tuning; the requests never name two clusters.
TEST_F(Historical, StoresEachTypesLatestSamplesWithinTheLimit) {
  struct Case {
    const char* what;
    json historical;
    int most_pairs;  // the limit the requests must keep
    int requests;    // historical requests of the pass
    int refused = 0;
    std::vector<std::string> errors{};
    std::vector<std::string> counters{"cpu.usage.average", "mem.usage.average"};
  } cases[] = {
      // 6 objects x 2 counters, one cluster among them: one request.
      {"no setting: 64", json::object(), 64, 1},
      {"64", {{"max_query_metrics", 64}}, 64, 1},
      {"256 as a text", {{"max_query_metrics", "256"}}, 256, 1},
      {"no limit", {{"max_query_metrics", -1}}, 12, 1},
      // Three pairs a request: the cluster's two in one, each other object in one.
      {"a limit below the pairs of two objects", {{"max_query_metrics", 3}}, 3, 6},
      // A cluster whose counters pass the limit: in runs of them, alone.
      {"a cluster over the limit", {{"max_query_metrics", 1}}, 1, 12},
      // The server counts otherwise than its setting says: 12 pairs sent, 2 taken. Halved
      // (6 objects -> 3 + 3) and again (3 -> 1 + 2), the pairs then alone.
      {"a refusal that needs two halvings",
       {{"max_query_metrics", 64}, {"enforced_limit", 2}},
       64,
       1 + 2 + 4 + 4,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto simulator = testsupport::start_simulator(scenario(c.historical).dump());
    ASSERT_TRUE(simulator) << simulator.error();
    const std::string database = "h" + std::to_string(&c - cases);
    ASSERT_TRUE(s_influx->create_database(database));
    const int64_t from = now_s();
    testsupport::Outcome got =
        run(*simulator, configuration(*simulator, database, 300, c.counters));
    const int64_t to = now_s();
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(testsupport::masked_lines(got.err, ""), c.errors);
    std::multiset<Stored> points = stored(database);
    ASSERT_FALSE(points.empty());
    int64_t latest = 0;
    for (const Stored& point : points) latest = std::max(latest, std::get<3>(point));
    EXPECT_THAT(possible_latest(from, to), ::testing::Contains(latest));
    EXPECT_EQ(points, expected(*simulator, latest));
    Sent sent = historical_requests(*simulator);
    EXPECT_EQ(sent.requests, c.requests);
    EXPECT_EQ(sent.refused, c.refused);
    EXPECT_LE(sent.most_pairs, c.most_pairs);
    EXPECT_EQ(sent.most_clusters, 1);
  }
}

// What the server does not give is reported once and costs only its own points: the other
// objects' points and the VMs' are stored, and the pass ends with FailureExitStatus where
// something failed. An object that vanished is left out as in every other request.
TEST_F(Historical, ReportsWhatItCannotHaveAndKeepsTheRest) {
  const std::string kRestricted =
      "This operation is restricted by the administrator - 'vpxd.stats.maxQueryMetrics'. "
      "Contact your system administrator.";
  struct Case {
    const char* what;
    json historical;
    json vanish;
    int64_t interval;
    bool cluster_has_memory;  // the cluster's group also names mem.usage.average
    int status;
    std::vector<std::string> errors;  // "HOST" and "CLUSTER" stand for their ids
    std::set<std::string> missing;    // names of the objects without points
  } cases[] = {
      {"an interval the server does not offer",
       json::object(),
       json::array(),
       600,
       false,
       3,
       {"Historical interval not offered by vcenter: HOST 600 (offered: 300 1800 7200 86400)"},
       {"lab", "prod", "resources", "web", "san-01", "local"}},
      {"a datastore deleted before the query",
       json::object(),
       {{{"after", "RetrieveProperties"},
         {"match", "type=\"Datastore\""},
         {"objects", {"SAN-01"}}}},
       300,
       false,
       0,
       {"Object vanished during the pass: Datastore:SAN"},
       {"san-01"}},
      // The cluster's two pairs pass what the server takes even alone; the others do not.
      {"an object refused even alone",
       {{"enforced_limit", 1}},
       json::array(),
       300,
       true,
       3,
       {"Could not request historical perfs from vcenter: HOST ClusterComputeResource:CLUSTER",
        "Error:  " + kRestricted},
       {"prod"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto simulator = testsupport::start_simulator(scenario(c.historical, c.vanish).dump());
    ASSERT_TRUE(simulator) << simulator.error();
    const std::string database = "f" + std::to_string(&c - cases);
    ASSERT_TRUE(s_influx->create_database(database));
    json config = configuration(*simulator, database, c.interval, {"cpu.usage.average"});
    if (c.cluster_has_memory) {
      config["Metrics"].push_back(metric({"ClusterComputeResource"}, {"mem.usage.average"}));
    }
    testsupport::Outcome got = run(*simulator, config);
    EXPECT_EQ(got.status, c.status);
    std::vector<std::string> errors;
    for (std::string line : c.errors) {
      for (auto [from, to] : {std::pair<std::string, std::string>{"HOST", simulator->hostport()},
                              {"CLUSTER", simulator->id_of("ClusterComputeResource", "Prod")},
                              {"SAN", simulator->id_of("Datastore", "SAN-01")}}) {
        if (size_t at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
      }
      errors.push_back(line);
    }
    EXPECT_EQ(testsupport::masked_lines(got.err, ""), errors);
    std::set<std::string> names;
    for (const Stored& point : stored(database)) names.insert(std::get<1>(point).at("name"));
    for (const char* name : {"lab", "prod", "resources", "web", "san-01", "local"}) {
      EXPECT_EQ(names.contains(name), !c.missing.contains(name)) << name;
    }
    auto vms = s_influx->query_json("SELECT count(*) FROM virtualmachine", database);
    ASSERT_TRUE(vms) << vms.error();
    EXPECT_EQ((*vms)["results"][0]["series"][0]["values"][0][1], 2);
  }
}

// A pass a minute after another reads the same latest samples again: it writes the same
// points, at the samples' own times, so that each series keeps one point per sample.
TEST_F(Historical, TwoPassesStoreOnePointPerSample) {
  auto simulator = testsupport::start_simulator(scenario({{"frozen_clock", true}}).dump());
  ASSERT_TRUE(simulator) << simulator.error();
  ASSERT_TRUE(s_influx->create_database("twice"));
  const json config = configuration(*simulator, "twice", 300);
  ASSERT_EQ(run(*simulator, config).status, 0);
  const std::multiset<Stored> once = stored("twice");
  ASSERT_EQ(run(*simulator, config).status, 0);
  EXPECT_EQ(stored("twice"), once);
  EXPECT_EQ(historical_requests(*simulator).requests, 2);
  for (const Stored& point : once) EXPECT_EQ(std::get<3>(point) % 300, 0);
}

// The estate of the measure: 250 clusters (each with its root pool), 1,000 datastores,
// 100 more resource pools and 4 datacenters, 10 counters each. Every object's point is stored,
// no request is refused, and the requests are as many as the pairs within the limit need, or
// one per cluster where that is more.
TEST_F(Historical, AtScaleEveryObjectWithinTheLimit) {
  const std::vector<std::string> counters = {
      "cpu.usage.average",    "cpu.usage.maximum",   "cpu.usage.minimum", "cpu.usagemhz.average",
      "cpu.usagemhz.maximum", "mem.usage.average",   "mem.usage.maximum", "mem.usage.minimum",
      "mem.consumed.average", "mem.consumed.maximum"};
  const int64_t objects = 4 + 250 + 250 + 100 + 1000;
  const int64_t pairs = objects * 10;
  struct Case {
    json setting;
    int64_t limit;  // as the collector takes it
  } cases[] = {{nullptr, 64}, {64, 64}, {256, 256}, {-1, pairs}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.dump());
    // The generated VMs' datastores are 8 of the 1,000.
    json historical = {{"datastores", 992}, {"pool_count", 100}};
    if (!c.setting.is_null()) historical["max_query_metrics"] = c.setting;
    json sc = scenario(historical);
    sc["inventory"] = {
        {"generate",
         {{"vms", 1000}, {"datacenters", 4}, {"hosts", 250}, {"hosts_per_cluster", 1}}}};
    sc["historical"].erase("pools");
    sc["perf"] = {{"default", {1}}};
    auto simulator = testsupport::start_simulator(sc.dump());
    ASSERT_TRUE(simulator) << simulator.error();
    const std::string database = "scale" + std::to_string(&c - cases);
    ASSERT_TRUE(s_influx->create_database(database));
    // The root pools are all called "Resources": only their ids tell them apart.
    json config = configuration(*simulator, database, 300, counters);
    config["ObjectIdTag"] = true;
    testsupport::Outcome got = run(*simulator, config);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(testsupport::masked_lines(got.err, ""), std::vector<std::string>{});
    auto count = s_influx->query_json(
        "SELECT count(\"cpu_usage_average\") FROM clustercomputeresource, datastore, resourcepool, "
        "datacenter GROUP BY \"moid\"",
        database);
    ASSERT_TRUE(count) << count.error();
    int64_t stored_points = 0;
    std::set<std::string> ids;
    for (const auto& series : (*count)["results"][0]["series"]) {
      stored_points += series["values"][0][1].get<int64_t>();
      ids.insert(series["tags"]["moid"].get<std::string>());
    }
    EXPECT_EQ(stored_points, objects);
    EXPECT_EQ(static_cast<int64_t>(ids.size()), objects);
    const Sent sent = historical_requests(*simulator);
    EXPECT_EQ(sent.refused, 0);
    EXPECT_EQ(sent.most_clusters, 1);
    EXPECT_LE(sent.most_pairs, c.limit);
    EXPECT_LE(sent.requests, (pairs + c.limit - 1) / c.limit + 250);
    // An object's ten pairs go whole: limit / 10 objects a request, one cluster each.
    const int64_t per_request = c.limit / 10;
    EXPECT_EQ(sent.requests, std::max<int64_t>(250, (objects + per_request - 1) / per_request));
  }
}

}  // namespace
}  // namespace collect
