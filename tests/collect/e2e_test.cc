// The vc2influx program against the vSphere simulator and a real InfluxDB: what the server
// stores after one pass, and how a failed write is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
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
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// One cluster host and one standalone host without a hardware summary, a VM on each. Three
// samples per series (a 60 s window); every value below follows from these lists.
const char* const kScenario = R"({
  "inventory": {"datacenters": [{
    "name": "Lab",
    "clusters": [{"name": "Prod",
                  "hosts": [{"name": "ESX01.lab.local", "numCpuThreads": 48, "numCpuCores": 24}],
                  "dasVmConfig": ["Web01.lab.local"]}],
    "hosts": [{"name": "esx02.lab.local", "hardware": false}],
    "vms": [{"name": "Web01.lab.local", "host": "ESX01.lab.local", "datastore": "SAN-01"},
            {"name": "db.Old", "host": "esx02.lab.local", "datastore": "local"}]
  }]},
  "perf": {
    "default": [1, 2, 3],
    "values": {
      "cpu.usage.average": [1200, 3400, 5601],
      "cpu.usage.maximum": [7, -1, 2],
      "cpu.ready.summation": [100, -1, 300],
      "mem.usage.average": [4000, 5000],
      "net.usage.average": [7, 8, 9, 10],
      "datastore.read.average": [5, 6]
    },
    "instances": {
      "VirtualMachine": {"cpu": ["0", ""], "virtualDisk": ["scsi0:0"],
                         "datastore": ["ds-a", "ds-b"]},
      "HostSystem": {"net": ["vmnic0", ""]}
    },
    "overrides": [
      {"entity": "db.Old", "counter": "cpu.usage.average", "instance": "0", "values": [9]},
      {"entity": "Web01.lab.local", "counter": "datastore.read.average", "instance": "ds-b",
       "values": [50]},
      {"entity": "ESX01.lab.local", "counter": "net.usage.average", "instance": "vmnic0",
       "values": [100, 200]}
    ]
  }
})";

using testsupport::metric_group;

using Tags = std::map<std::string, std::string>;
using Fields = std::map<std::string, int64_t>;
using Stored = std::tuple<std::string, Tags, Fields>;

using testsupport::Outcome;

// The lines of a log, each without its time prefix.
std::vector<std::string> lines(const std::string& text) {
  return testsupport::masked_lines(text, "");
}

class EndToEnd : public testsupport::PassSuite {
 protected:
  static void SetUpTestSuite() {
    auto simulator = testsupport::start_simulator(kScenario);
    ASSERT_TRUE(simulator) << simulator.error();
    s_simulator.emplace(std::move(*simulator));
    ASSERT_NO_FATAL_FAILURE(PassSuite::SetUpTestSuite());
    auto secured = testsupport::InfluxServer::start({.auth = true});
    ASSERT_TRUE(secured) << secured.error();
    s_secured = std::move(*secured);
  }
  static void TearDownTestSuite() {
    s_secured.reset();
    PassSuite::TearDownTestSuite();
    s_simulator.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(s_simulator && s_influx && s_secured);
    ASSERT_FALSE(m_dir.path().empty());
  }

  json configuration(const std::string& influx_address, const std::string& database,
                     const std::string& user = "", const std::string& password = "") const {
    json config = testsupport::collector_config(
        {.vcenters = {testsupport::vcenter_entry(*s_simulator)},
         .metrics = {metric_group({"VirtualMachine"}, {{"cpu.usage.average", "*"},
                                                       {"cpu.usage.maximum", ""},
                                                       {"cpu.ready.summation", ""},
                                                       {"mem.usage.average", ""},
                                                       {"virtualDisk.read.average", "*"},
                                                       {"datastore.read.average", "*"}}),
                     metric_group({"HostSystem"}, {{"net.usage.average", "*"},
                                                   {"cpu.usage.average", ""},
                                                   {"mem.usage.average", ""},
                                                   {"sys.uptime.latest", ""}})},
         .domain = ".lab.local",
         .influx_address = influx_address,
         .database = database});
    config["InfluxDB"]["Username"] = user;
    config["InfluxDB"]["Password"] = password;
    return config;
  }

  // One pass of the program with `config`, trusting the simulator's CA and no proxy.
  Outcome run(const json& config) const { return run_pass(config, s_simulator->ca_file()); }

  // Every stored point without its time, which must lie within [from, to] (epoch seconds).
  static std::multiset<Stored> stored(const testsupport::InfluxServer& server,
                                      const std::string& database, int64_t from, int64_t to) {
    std::multiset<Stored> points;
    auto answer = server.stored_points(database);
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return points;
    for (const testsupport::StoredPoint& p : *answer) {
      EXPECT_TRUE(p.time >= from && p.time <= to) << p.time << " outside " << from << ".." << to;
      points.emplace(p.measurement, p.tags, p.fields);
    }
    return points;
  }

  static int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::multiset<Stored> expected() const {
    const std::string vc = s_simulator->hostport();
    const Tags web = {{"host", vc},
                      {"name", "web01"},
                      {"datastore", "SAN-01"},
                      {"cluster", "Prod"},
                      {"esx", "ESX01.lab.local"}};
    const Tags db = {
        {"host", vc}, {"name", "db.old"}, {"datastore", "local"}, {"esx", "esx02.lab.local"}};
    const Tags esx01 = {{"host", vc}, {"name", "ESX01.lab.local"}};
    const Tags esx02 = {{"host", vc}, {"name", "esx02.lab.local"}};
    auto with = [](Tags tags, std::string instance) {
      tags["instance"] = std::move(instance);
      return tags;
    };
    return {
        {"virtualmachine",
         web,
         {{"cpu_usage_average", 3400},
          {"cpu_usage_maximum", 7},
          {"cpu_ready_summation", 400},
          {"mem_usage_average", 4333},
          {"datastore_read_average", 50}}},  // the last datastore series
        {"cpu", with(web, "0"), {{"cpu_usage_average", 3400}}},
        {"virtualdisk", with(web, "scsi0:0"), {{"virtualdisk_read_average", 2}}},
        {"virtualmachine",
         db,
         {{"cpu_usage_average", 3400},
          {"cpu_usage_maximum", 7},
          {"cpu_ready_summation", 400},
          {"mem_usage_average", 4333},
          {"datastore_read_average", 5}}},
        {"cpu", with(db, "0"), {{"cpu_usage_average", 9}}},
        {"virtualdisk", with(db, "scsi0:0"), {{"virtualdisk_read_average", 2}}},
        {"hostsystem",
         esx01,
         {{"net_usage_average", 8},
          {"cpu_usage_average", 3400},
          {"mem_usage_average", 4333},
          {"sys_uptime_latest", 3},
          {"cpu_corecount_total", 48}}},
        {"net", with(esx01, "vmnic0"), {{"net_usage_average", 133}}},
        {"hostsystem",
         esx02,
         {{"net_usage_average", 8},
          {"cpu_usage_average", 3400},
          {"mem_usage_average", 4333},
          {"sys_uptime_latest", 3}}},
        {"net", with(esx02, "vmnic0"), {{"net_usage_average", 8}}},
    };
  }

  static inline std::optional<sim::Simulator> s_simulator;
  // Beside the suite's open InfluxDB, one that wants a login.
  static inline std::unique_ptr<testsupport::InfluxServer> s_secured;
};

TEST_F(EndToEnd, StoresEveryPointOfThePass) {
  ASSERT_TRUE(s_influx->create_database("pass"));
  int64_t from = now_s();
  Outcome got = run(configuration(s_influx->address(), "pass"));
  int64_t to = now_s();
  EXPECT_EQ(got.status, 0);
  EXPECT_THAT(lines(got.err), IsEmpty());
  EXPECT_THAT(lines(got.out), Contains("sent data to Influxdb"));
  EXPECT_EQ(stored(*s_influx, "pass", from, to), expected());
  EXPECT_EQ(s_simulator->count("QueryPerf"), 1);
}

TEST_F(EndToEnd, WithCredentials) {
  ASSERT_TRUE(s_secured->create_database("secured"));
  const auto& admin = s_secured->options();
  int64_t from = now_s();
  Outcome got =
      run(configuration(s_secured->address(), "secured", admin.admin_user, admin.admin_password));
  int64_t to = now_s();
  EXPECT_THAT(lines(got.err), IsEmpty());
  EXPECT_EQ(stored(*s_secured, "secured", from, to), expected());
}

// A write that fails is logged as its error alone; the pass still ends normally.
TEST_F(EndToEnd, FailedWrites) {
  ASSERT_TRUE(s_influx->create_database("other"));
  ASSERT_TRUE(s_secured->create_database("locked"));
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(testsupport::free_port());
  const struct {
    std::string what;
    json config;
    std::string error;  // the last line on standard error, or its start when `prefix`
    bool prefix = false;
  } cases[] = {
      {"database missing", configuration(s_influx->address(), "missing"),
       R"({"error":"database not found: \"missing\""})"},
      {"wrong password",
       configuration(s_secured->address(), "locked", s_secured->options().admin_user, "wrong"),
       R"({"error":"authorization failed"})"},
      {"credentials missing", configuration(s_secured->address(), "locked"),
       R"({"error":"unable to parse authentication credentials"})"},
      {"server unreachable", configuration(nowhere, "other"),
       "Post \"" + nowhere + "/write?db=other&precision=s&rp=&consistency=\": ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome got = run(c.config);
    EXPECT_EQ(got.status, 0);
    std::vector<std::string> err = lines(got.err);
    ASSERT_FALSE(err.empty());
    // A body that ends in a line break leaves an empty line after it.
    while (err.size() > 1 && err.back().empty()) err.pop_back();
    if (c.prefix) {
      EXPECT_TRUE(err.back().starts_with(c.error)) << err.back();
    } else {
      EXPECT_EQ(err.back(), c.error);
    }
    EXPECT_THAT(lines(got.out), Not(Contains("sent data to Influxdb")));
  }
  EXPECT_EQ(stored(*s_secured, "locked", 0, now_s()), std::multiset<Stored>{});
  EXPECT_EQ(stored(*s_influx, "other", 0, now_s()), std::multiset<Stored>{});
}

}  // namespace
}  // namespace collect
