// DatastoreMetrics, ClusterMetrics, StateFields and ClusterFromHost: the program against the
// vSphere simulator and a real InfluxDB, each key alone and all together, with the exact lines
// the database then holds; the datastore request refused, and a datastore removed mid-pass.
#include <gtest/gtest.h>

#include <algorithm>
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
using Lines = std::vector<std::string>;

// Two datacenters; three datastore names (Shared-DS in both, iso an NFS one without
// uncommitted, dead inaccessible); Prod with DRS usage and dev without; a powered-off VM the
// performance answer leaves out, a suspended one, VMs without tools; a host in maintenance and
// one not responding. Prod's HA settings list lone01, which runs on a standalone host.
json scenario() {
  auto vm = [](const char* name, const char* host, const char* datastore) {
    return json{{"name", name}, {"host", host}, {"datastore", datastore}};
  };
  return {
      {"inventory",
       {{"datacenters",
         {{{"name", "dc-a"},
           {"clusters",
            {{{"name", "Prod"},
              {"hosts", {{{"name", "esx01"}}, {{"name", "esx02"}}}},
              {"dasVmConfig", {"lone01.lab.local"}}}}},
           {"hosts", {{{"name", "esx03"}}}},
           {"vms",
            {vm("web01.lab.local", "esx01", "Shared-DS"), vm("off01.lab.local", "esx02", "iso"),
             vm("lone01.lab.local", "esx03", "Shared-DS")}}},
          {{"name", "dc-b"},
           {"clusters", {{{"name", "dev"}, {"hosts", {{{"name", "esx11"}}}}}}},
           {"vms",
            {vm("app01.lab.local", "esx11", "Shared-DS"),
             vm("db01.lab.local", "esx11", "dead")}}}}}}},
      {"states",
       {{"datastores",
         {{{"name", "Shared-DS"},
           {"datacenter", "dc-a"},
           {"capacity", 1000},
           {"free_space", 400},
           {"uncommitted", 300}},
          {{"name", "iso"}, {"type", "NFS"}, {"capacity", 500}, {"free_space", 100}},
          {{"name", "Shared-DS"},
           {"datacenter", "dc-b"},
           {"capacity", 2000},
           {"free_space", 1500},
           {"uncommitted", 0},
           {"maintenance_mode", "inMaintenance"}},
          {{"name", "dead"}, {"accessible", false}, {"capacity", 9}, {"free_space", 9}}}},
        {"clusters",
         {{{"name", "Prod"},
           {"total_cpu", 8400},
           {"total_memory", 68719476736},
           {"num_cpu_cores", 16},
           {"num_cpu_threads", 32},
           {"effective_cpu", 8000},
           {"effective_memory", 60000},
           {"num_hosts", 2},
           {"num_effective_hosts", 1},
           {"num_vmotions", 7},
           {"overall_status", "yellow"},
           {"usage",
            {{"cpu_demand_mhz", 1200},
             {"mem_demand_mb", 2048},
             {"cpu_entitled_mhz", 1500},
             {"mem_entitled_mb", 4096},
             {"total_vm_count", 2},
             {"powered_off_vm_count", 1}}}},
          {{"name", "dev"},
           {"total_cpu", 4200},
           {"total_memory", 34359738368},
           {"num_cpu_cores", 8},
           {"num_cpu_threads", 16},
           {"effective_cpu", 4000},
           {"effective_memory", 30000},
           {"num_hosts", 1},
           {"num_effective_hosts", 1},
           {"num_vmotions", 1},
           {"overall_status", "red"}}}},
        {"vms",
         {{{"name", "web01.lab.local"},
           {"tools_running_status", "guestToolsRunning"},
           {"uptime_seconds", 3600}},
          {{"name", "off01.lab.local"},
           {"power_state", "poweredOff"},
           {"tools_running_status", "guestToolsNotRunning"},
           {"no_series", true}},
          {{"name", "lone01.lab.local"}, {"power_state", "suspended"}},
          {{"name", "app01.lab.local"},
           {"tools_running_status", "guestToolsExecutingScripts"},
           {"overall_status", "yellow"}},
          {{"name", "db01.lab.local"},
           {"connection_state", "inaccessible"},
           {"overall_status", "red"}}}},
        {"hosts",
         {{{"name", "esx01"}, {"in_maintenance_mode", true}, {"uptime", 86400}},
          {{"name", "esx03"}, {"connection_state", "notResponding"}, {"overall_status", "gray"}},
          {{"name", "esx11"}, {"power_state", "standBy"}}}}}}};
}

class ObjectPoints : public testsupport::PassSuite {
 protected:
  static json configuration(const sim::Simulator& simulator, const std::string& database) {
    json config = pass_config(
        simulator,
        {testsupport::metric_group({"VirtualMachine", "HostSystem"}, {{"cpu.usage.average", ""}})},
        database);
    config["FailureExitStatus"] = 3;
    return config;
  }

  testsupport::Outcome run(const sim::Simulator& simulator, const json& config) {
    const std::string database = config["InfluxDB"]["Database"];
    EXPECT_TRUE(s_influx->create_database(database));
    return run_pass(config, simulator.ca_file());
  }

  // Every point the database holds as a line without its time, the vCenter's address as VC,
  // sorted.
  static Lines stored(const std::string& database, const std::string& vcenter) {
    Lines lines;
    auto answer = s_influx->query_json("SELECT * FROM /.*/ GROUP BY *", database);
    EXPECT_TRUE(answer) << answer.error();
    if (!answer) return lines;
    for (const json& series : (*answer)["results"][0].value("series", json::array())) {
      std::string head = series["name"];
      const json tags = series.value("tags", json::object());
      for (const auto& [key, value] : tags.items()) {
        std::string text = value;
        if (text.empty()) continue;
        head += "," + key + "=" + (text == vcenter ? "VC" : text);
      }
      for (const json& row : series["values"]) {
        std::string fields;
        for (size_t i = 1; i < row.size(); ++i) {
          if (row[i].is_null()) continue;
          fields += (fields.empty() ? "" : ",") + series["columns"][i].get<std::string>() + "=" +
                    row[i].dump();
        }
        lines.push_back(head + " " + fields);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

// The lines of a pass without the keys.
const Lines kPlain = {
    "hostsystem,host=VC,name=esx01 cpu_corecount_total=8,cpu_usage_average=2",
    "hostsystem,host=VC,name=esx02 cpu_corecount_total=8,cpu_usage_average=2",
    "hostsystem,host=VC,name=esx03 cpu_corecount_total=8,cpu_usage_average=2",
    "hostsystem,host=VC,name=esx11 cpu_corecount_total=8,cpu_usage_average=2",
    "virtualmachine,datastore=Shared-DS,esx=esx01,host=VC,name=web01 cpu_usage_average=2",
    "virtualmachine,cluster=Prod,datastore=Shared-DS,esx=esx03,host=VC,name=lone01 "
    "cpu_usage_average=2",
    "virtualmachine,datastore=Shared-DS,esx=esx11,host=VC,name=app01 cpu_usage_average=2",
    "virtualmachine,datastore=dead,esx=esx11,host=VC,name=db01 cpu_usage_average=2",
};

// What each key changes: the lines it takes away from a plain pass and those it adds.
struct KeyCase {
  const char* key = "";
  Lines removed = {};
  Lines added = {};
};

const KeyCase kDatastores = {
    .key = "DatastoreMetrics",
    .added = {
        "datastore,datacenter=dc-a,datastore=Shared-DS,host=VC,name=shared-ds,type=VMFS "
        "accessible=1,capacity_bytes=1000,free_bytes=400,maintenance_mode=0,"
        "provisioned_bytes=900,uncommitted_bytes=300,used_bytes=600",
        "datastore,datacenter=dc-a,datastore=iso,host=VC,name=iso,type=NFS "
        "accessible=1,capacity_bytes=500,free_bytes=100,maintenance_mode=0,"
        "provisioned_bytes=400,uncommitted_bytes=0,used_bytes=400",
        "datastore,datacenter=dc-b,datastore=Shared-DS,host=VC,name=shared-ds,type=VMFS "
        "accessible=1,capacity_bytes=2000,free_bytes=1500,maintenance_mode=2,"
        "provisioned_bytes=500,uncommitted_bytes=0,used_bytes=500",
        "datastore,datacenter=dc-b,datastore=dead,host=VC,name=dead,type=VMFS "
        "accessible=0,maintenance_mode=0",
    }};
const KeyCase kClusters = {
    .key = "ClusterMetrics",
    .added = {
        "clustercomputeresource,cluster=Prod,datacenter=dc-a,host=VC,name=prod "
        "cpu_cores=16,cpu_demand_mhz=1200,cpu_effective_mhz=8000,cpu_entitled_mhz=1500,"
        "cpu_threads=32,cpu_total_mhz=8400,hosts=2,hosts_effective=1,mem_demand_bytes=2147483648,"
        "mem_effective_bytes=62914560000,mem_entitled_bytes=4294967296,"
        "mem_total_bytes=68719476736,overall_status=2,vmotions=7,vms=2,vms_powered_off=1",
        "clustercomputeresource,cluster=dev,datacenter=dc-b,host=VC,name=dev "
        "cpu_cores=8,cpu_effective_mhz=4000,cpu_threads=16,cpu_total_mhz=4200,hosts=1,"
        "hosts_effective=1,mem_effective_bytes=31457280000,mem_total_bytes=34359738368,"
        "overall_status=3,vmotions=1",
    }};
const KeyCase kStates = {
    .key = "StateFields",
    .removed = kPlain,
    .added = {
        "hostsystem,host=VC,name=esx01 connection_state=0,cpu_corecount_total=8,"
        "cpu_usage_average=2,maintenance_mode=1,overall_status=1,power_state=1,"
        "uptime_seconds=86400",
        "hostsystem,host=VC,name=esx02 connection_state=0,cpu_corecount_total=8,"
        "cpu_usage_average=2,maintenance_mode=0,overall_status=1,power_state=1",
        "hostsystem,host=VC,name=esx03 connection_state=2,cpu_corecount_total=8,"
        "cpu_usage_average=2,maintenance_mode=0,overall_status=0,power_state=1",
        "hostsystem,host=VC,name=esx11 connection_state=0,cpu_corecount_total=8,"
        "cpu_usage_average=2,maintenance_mode=0,overall_status=1,power_state=2",
        "virtualmachine,datastore=Shared-DS,esx=esx01,host=VC,name=web01 connection_state=0,"
        "cpu_usage_average=2,overall_status=1,power_state=1,tools_running=1,uptime_seconds=3600",
        "virtualmachine,cluster=Prod,datastore=Shared-DS,esx=esx03,host=VC,name=lone01 "
        "connection_state=0,cpu_usage_average=2,overall_status=1,power_state=2",
        "virtualmachine,datastore=Shared-DS,esx=esx11,host=VC,name=app01 connection_state=0,"
        "cpu_usage_average=2,overall_status=2,power_state=1,tools_running=2",
        "virtualmachine,datastore=dead,esx=esx11,host=VC,name=db01 connection_state=3,"
        "cpu_usage_average=2,overall_status=3,power_state=1",
        // Left out of the performance answer, and still written.
        "virtualmachine,datastore=iso,esx=esx02,host=VC,name=off01 connection_state=0,"
        "overall_status=1,power_state=0,tools_running=0",
    }};
const KeyCase kClusterFromHost = {
    .key = "ClusterFromHost",
    .removed = kPlain,
    .added = {
        "hostsystem,cluster=Prod,host=VC,name=esx01 cpu_corecount_total=8,cpu_usage_average=2",
        "hostsystem,cluster=Prod,host=VC,name=esx02 cpu_corecount_total=8,cpu_usage_average=2",
        "hostsystem,host=VC,name=esx03 cpu_corecount_total=8,cpu_usage_average=2",
        "hostsystem,cluster=dev,host=VC,name=esx11 cpu_corecount_total=8,cpu_usage_average=2",
        "virtualmachine,cluster=Prod,datastore=Shared-DS,esx=esx01,host=VC,name=web01 "
        "cpu_usage_average=2",
        // On a standalone host: no cluster, whatever Prod's HA settings say.
        "virtualmachine,datastore=Shared-DS,esx=esx03,host=VC,name=lone01 cpu_usage_average=2",
        "virtualmachine,cluster=dev,datastore=Shared-DS,esx=esx11,host=VC,name=app01 "
        "cpu_usage_average=2",
        "virtualmachine,cluster=dev,datastore=dead,esx=esx11,host=VC,name=db01 "
        "cpu_usage_average=2",
    }};

Lines changed(const Lines& plain, const KeyCase& c) {
  std::set<std::string> lines(plain.begin(), plain.end());
  for (const std::string& line : c.removed) lines.erase(line);
  lines.insert(c.added.begin(), c.added.end());
  return Lines(lines.begin(), lines.end());
}

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST_F(ObjectPoints, EachKeyAloneStoresTheLinesItDocuments) {
  auto simulator = testsupport::start_simulator(scenario().dump());
  ASSERT_TRUE(simulator) << simulator.error();
  const std::string vcenter = simulator->hostport();
  {
    testsupport::Outcome got = run(*simulator, configuration(*simulator, "plain"));
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(stored("plain", vcenter), sorted(kPlain));
  }
  for (const KeyCase& c : {kDatastores, kClusters, kStates, kClusterFromHost}) {
    SCOPED_TRACE(c.key);
    json config = configuration(*simulator, c.key);
    config[c.key] = true;
    testsupport::Outcome got = run(*simulator, config);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(stored(c.key, vcenter), changed(kPlain, c));
  }
}

TEST_F(ObjectPoints, AllKeysTogetherStoreEveryKeysLines) {
  auto simulator = testsupport::start_simulator(scenario().dump());
  ASSERT_TRUE(simulator) << simulator.error();
  json config = configuration(*simulator, "all");
  for (const KeyCase& c : {kDatastores, kClusters, kStates, kClusterFromHost}) config[c.key] = true;
  testsupport::Outcome got = run(*simulator, config);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, "");
  // The state fields on the points that ClusterFromHost tags.
  Lines want;
  for (std::string line : kStates.added) {
    for (const auto& [name, cluster] :
         {std::pair{"esx01", "Prod"}, {"esx02", "Prod"}, {"esx11", "dev"}}) {
      const std::string plain = std::string("hostsystem,host=VC,name=") + name + " ";
      if (line.starts_with(plain)) {
        line = std::string("hostsystem,cluster=") + cluster + ",host=VC,name=" + name + " " +
               line.substr(plain.size());
      }
    }
    for (const auto& [vm, cluster] :
         {std::pair{"web01", "Prod"}, {"off01", "Prod"}, {"app01", "dev"}, {"db01", "dev"}}) {
      const std::string plain = std::string("virtualmachine,datastore=");
      if (line.starts_with(plain) &&
          line.find(std::string("name=") + vm + " ") != std::string::npos) {
        line = std::string("virtualmachine,cluster=") + cluster +
               ",datastore=" + line.substr(plain.size());
      }
    }
    if (line.find("name=lone01 ") != std::string::npos) {
      line.replace(line.find("cluster=Prod,"), 13, "");
    }
    want.push_back(line);
  }
  want.insert(want.end(), kDatastores.added.begin(), kDatastores.added.end());
  want.insert(want.end(), kClusters.added.begin(), kClusters.added.end());
  EXPECT_EQ(stored("all", simulator->hostport()), sorted(want));
}

// A refused datastore request costs the datastore points alone, and counts as a failure.
TEST_F(ObjectPoints, RefusedDatastoreRequestCostsOnlyItsPoints) {
  json faulty = scenario();
  faulty["faults"] = {{{"method", "RetrieveProperties"},
                       {"match", "<type>Datastore</type>"},
                       {"kind", "soap_fault"},
                       {"faultstring", "A general system error occurred: busy"}}};
  auto simulator = testsupport::start_simulator(faulty.dump());
  ASSERT_TRUE(simulator) << simulator.error();
  json config = configuration(*simulator, "refused");
  config["DatastoreMetrics"] = true;
  config["ClusterMetrics"] = true;
  testsupport::Outcome got = run(*simulator, config);
  EXPECT_EQ(got.status, 3);
  EXPECT_EQ(testsupport::masked_lines(got.err, "@ "),
            (Lines{"@ Could not get datastore summaries from vcenter: " + simulator->hostport(),
                   "@ Error:  A general system error occurred: busy"}));
  EXPECT_EQ(stored("refused", simulator->hostport()), changed(kPlain, kClusters));
}

// A datastore deleted after discovery is one line; the request goes again without it.
TEST_F(ObjectPoints, DatastoreRemovedMidPassIsOneLine) {
  json churn = scenario();
  churn["vanish"] = {{{"after", "RetrieveProperties"},
                      {"match", "<type>ManagedEntity</type>"},
                      {"objects", {"iso"}},
                      {"object_type", "Datastore"}}};
  auto simulator = testsupport::start_simulator(churn.dump());
  ASSERT_TRUE(simulator) << simulator.error();
  json config = configuration(*simulator, "vanished");
  config["DatastoreMetrics"] = true;
  testsupport::Outcome got = run(*simulator, config);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(testsupport::masked_lines(got.err, "@ "),
            (Lines{"@ Object vanished during the pass: Datastore:" +
                   simulator->id_of("Datastore", "iso")}));
  KeyCase without_iso = kDatastores;
  std::erase_if(without_iso.added, [](const std::string& line) {
    return line.find(",name=iso,") != std::string::npos;
  });
  EXPECT_EQ(stored("vanished", simulator->hostport()), changed(kPlain, without_iso));
}

// A cluster deleted after discovery is one line too; the run goes on without it.
TEST_F(ObjectPoints, ClusterRemovedMidPassIsOneLine) {
  json churn = scenario();
  churn["vanish"] = {{{"after", "RetrieveProperties"},
                      {"match", "<type>HostSystem</type>"},
                      {"objects", {"Prod"}},
                      {"object_type", "ClusterComputeResource"}}};
  auto simulator = testsupport::start_simulator(churn.dump());
  ASSERT_TRUE(simulator) << simulator.error();
  json config = configuration(*simulator, "cluster_vanished");
  config["ClusterMetrics"] = true;
  testsupport::Outcome got = run(*simulator, config);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(testsupport::masked_lines(got.err, "@ "),
            (Lines{"@ Object vanished during the pass: ClusterComputeResource:" +
                   simulator->id_of("ClusterComputeResource", "Prod")}));
  // lone01 had its cluster from Prod's HA settings.
  const KeyCase without_prod = {
      .key = "ClusterMetrics",
      .removed = {"virtualmachine,cluster=Prod,datastore=Shared-DS,esx=esx03,host=VC,name=lone01 "
                  "cpu_usage_average=2"},
      .added = {"virtualmachine,datastore=Shared-DS,esx=esx03,host=VC,name=lone01 "
                "cpu_usage_average=2",
                kClusters.added[1]}};
  EXPECT_EQ(stored("cluster_vanished", simulator->hostport()), changed(kPlain, without_prod));
}

}  // namespace
}  // namespace collect
