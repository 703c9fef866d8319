// The opening of a collection run, the tag tables and the object names against the vSphere
// simulator over real HTTPS: what the server is asked, what the run keeps and what it writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inventory/discovery.h"
#include "inventory/names.h"
#include "inventory/tag_tables.h"
#include "sim/simulator.h"
#include "support/fake_vcenter.h"
#include "support/labels.h"
#include "support/log_capture.h"
#include "support/log_lines.h"
#include "support/simulated_vcenter.h"

namespace inventory {
namespace {

using testsupport::LogCapture;

using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

using testsupport::kPassword;
using testsupport::kUser;

std::string scenario(const std::string& inventory, const std::string& faults = "[]") {
  return std::string(R"({"inventory": )") + inventory + R"(, "faults": )" + faults + "}";
}

// Every text between <tag> and </tag> in `body`, in order.
Lines elements(const std::string& body, const std::string& tag) {
  Lines found;
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at)) {
    at += open.size();
    size_t end = body.find(close, at);
    if (end == std::string::npos) break;
    found.push_back(body.substr(at, end - at));
  }
  return found;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Server ids shown as the names the scenario gave, so that expectations read as the scenario.
class Names {
 public:
  explicit Names(const sim::Simulator& simulator) : m_objects(simulator.inventory()) {
    m_host = simulator.hostport();
  }

  std::string of(const vim::Mor& ref) const {
    for (const sim::InventoryObject& o : m_objects) {
      if (o.type == ref.type && o.id == ref.value) return o.name;
    }
    return "?" + vim::to_string(ref);
  }

  Lines of(const std::vector<vim::Mor>& refs) const {
    Lines names;
    for (const vim::Mor& ref : refs) names.push_back(of(ref));
    return names;
  }

  template <class T>
  std::map<std::string, T> of(const MorMap<T>& table) const {
    std::map<std::string, T> named;
    for (const auto& [ref, value] : table) named[of(ref)] = value;
    return named;
  }

  // "Type:id" becomes "Type:name", the server address "VC" and a list's capacity "cap=#"
  // (the capacity is the pretty-printer's own business).
  std::string text(std::string line) const {
    line = replace_all(std::move(line), m_host, "VC");
    for (const sim::InventoryObject& o : m_objects) {
      const std::string ref = o.type + ":" + o.id;
      for (size_t at = line.find(ref); at != std::string::npos; at = line.find(ref, at)) {
        size_t end = at + ref.size();
        if (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) {
          at = end;
          continue;
        }
        line.replace(at, ref.size(), o.type + ":" + o.name);
        at += o.type.size() + 1 + o.name.size();
      }
    }
    size_t cap = line.find("cap=");
    if (cap != std::string::npos) {
      size_t end = line.find_first_not_of("0123456789", cap + 4);
      line.replace(cap + 4, end - cap - 4, "#");
    }
    return line;
  }

  Lines lines_of(const std::string& text) const {
    Lines out;
    for (std::string& line : testsupport::masked_lines(text)) {
      out.push_back(this->text(std::move(line)));
    }
    return out;
  }

 private:
  static std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
    return text;
  }

  std::vector<sim::InventoryObject> m_objects;
  std::string m_host;
};

// A request of the log as a short label: the method, and for RetrieveProperties the type
// asked for with its paths (or "(all)") and the number of objects.
std::string label(const sim::LoggedRequest& r, const Names& names) {
  if (r.method == "CreateContainerView") {
    const std::string open = "<container type=\"Datacenter\">";
    size_t at = r.body.find(open);
    std::string id = at == std::string::npos
                         ? std::string()
                         : r.body.substr(at + open.size(),
                                         r.body.find('<', at + open.size()) - at - open.size());
    return r.method + " " + names.of(vim::Mor{"Datacenter", id});
  }
  if (r.method != "RetrieveProperties") return r.method;
  Lines types = elements(r.body, "type");
  std::string text = r.method + " " + (types.empty() ? "" : types.front());
  if (elements(r.body, "all") == Lines{"true"}) return text + "(all)";
  Lines paths = elements(r.body, "pathSet");
  text += "[";
  for (size_t i = 0; i < paths.size(); ++i) text += (i ? "," : "") + paths[i];
  return text + "] of " + std::to_string(occurrences(r.body, "<objectSet>"));
}

// What one pass through the phase produced, with server ids shown as names.
struct Phase {
  bool started = false;
  Lines datacenters, cluster_refs, entities;  // the datacenters as their views were asked for
  std::map<std::string, std::string> vm_clusters, names;
  std::map<std::string, TagMap> host_tags, vm_tags;
  std::map<std::string, FieldMap> host_fields;
  std::string dump;  // everything written to `out` that the loggers did not write
  Lines out, err;    // logged lines start with "@ "
  Lines requests;
  std::vector<Lines> view_types;  // the type list of every CreateContainerView
  bool names_match = true;        // every names entry holds its object's own name
  int logouts = 0;
};

// Runs connect, discover, build_tag_tables and fetch_names as a collection run does, each only
// after the one before succeeded, and logs the session out by dropping it. The VMs' clusters,
// which only serve the tag tables, are then read in a session of their own.
Phase run_phase(const std::string& scenario_json, const std::vector<std::string>& groups,
                const std::string& password = kPassword) {
  Phase phase;
  auto simulator = testsupport::start_simulator(scenario_json);
  if (!simulator) {
    ADD_FAILURE() << simulator.error();
    return phase;
  }
  phase.started = true;
  sim::ScopedCaTrust trust(*simulator);
  config::VCenter vc{.Hostname = simulator->hostport(),
                     .Username = kUser,
                     .Password = password,
                     .MetricGroups = {},
                     .RequestLimits = {}};
  for (const std::string& type : groups) vc.MetricGroups.push_back({type, {}, {}});
  const Names names(*simulator);
  LogCapture io;
  std::optional<Inventory> found;
  {
    const vcenter::Target target = vcenter::make_target(vc, vc.MetricGroups);
    auto session = vcenter::connect(target.login, io.ctx, vcenter::soap_client_factory());
    bool tables = false;
    if (session) found = discover(*session, target, io.ctx);
    if (found) tables = build_tag_tables(*session, io.ctx, *found);
    if (tables) fetch_names(*session, target, io.ctx, *found);

    if (found) {
      phase.cluster_refs = names.of(found->cluster_refs);
      phase.entities = names.of(found->entities);
    }
    if (tables) {
      const Tables& t = found->tables;
      phase.host_tags = names.of(testsupport::tag_maps(t.labels, "HostSystem"));
      phase.host_fields = names.of(testsupport::field_maps(t.labels));
      phase.vm_tags = names.of(testsupport::tag_maps(t.labels, "VirtualMachine"));
      phase.names = names.of(t.names);
      for (const auto& [ref, name] : t.names) {
        if (names.of(ref) != name) phase.names_match = false;
      }
    }
  }  // the session ends here, with its logout

  phase.out = names.lines_of(io.out.text());
  phase.err = names.lines_of(io.err.text());
  for (const std::string& line : phase.out) {
    if (!line.starts_with("@ ")) phase.dump += line + "\n";
  }
  for (const sim::LoggedRequest& r : simulator->requests()) {
    phase.requests.push_back(label(r, names));
    if (r.method == "CreateContainerView") {
      phase.datacenters.push_back(phase.requests.back().substr(r.method.size() + 1));
      phase.view_types.push_back(elements(r.body, "type"));
    }
  }
  phase.logouts = simulator->count("Logout");

  if (found && !found->cluster_refs.empty()) {
    LogCapture quiet;
    auto session =
        vcenter::connect(vcenter::login_of(vc), quiet.ctx, vcenter::soap_client_factory());
    auto clusters =
        session ? read_vm_clusters(*session, found->cluster_refs, quiet.ctx) : std::nullopt;
    if (clusters) phase.vm_clusters = names.of(*clusters);
  }
  return phase;
}

const Lines kAllTypes = {"VirtualMachine", "HostSystem", "ClusterComputeResource"};

Lines requests(const Lines& middle) {
  Lines all = {"RetrieveServiceContent", "Login", "RetrieveProperties ViewManager(all)",
               "RetrieveProperties Folder(all)"};
  all.insert(all.end(), middle.begin(), middle.end());
  all.push_back("Logout");
  return all;
}

TEST(InventoryAgainstSimulator, Scenarios) {
  struct Case {
    const char* name;
    std::string inventory;
    std::vector<std::string> groups = {};
    Lines datacenters = {};
    Lines objectTypes = {};
    Lines entities = {};
    Lines cluster_refs = {};
    std::string dump = {};
    Lines requests = {};
    std::map<std::string, std::string> vm_clusters = {};
    std::map<std::string, TagMap> vm_tags = {};
    Lines host_tags = {};  // hosts whose "name" is their inventory name
    std::map<std::string, FieldMap> host_fields = {};
  } cases[] = {
      {.name = "datacenters only inside folders: no view is made",
       .inventory = R"({"folders": ["Empty"], "datacenters": [{"name": "EU", "folder": "Europe",
           "hosts": [{"name": "eu-esx"}], "vms": [{"name": "eu-vm", "host": "eu-esx"}]}]})",
       .groups = {"VirtualMachine", "HostSystem"},
       .objectTypes = kAllTypes,
       .dump = "([]ManagedObjectReference) {\n}\n",
       .requests = requests({"RetrieveProperties ManagedEntity[name] of 0"})},
      {.name = "two datacenters at the root in their order, a third inside a folder",
       .inventory = R"({"datacenters": [
           {"name": "West", "hosts": [{"name": "w-esx", "numCpuThreads": 12}],
            "vms": [{"name": "w-vm", "host": "w-esx", "datastore": "w-ds"}]},
           {"name": "Hidden", "folder": "Archive", "vms": [{"name": "h-vm"}]},
           {"name": "East", "clusters": [{"name": "e-cl", "hosts": [{"name": "e-esx"}],
             "dasVmConfig": ["e-vm"]}], "vms": [{"name": "e-vm", "host": "e-esx"}]}]})",
       .groups = {"VirtualMachine", "HostSystem"},
       .datacenters = {"West", "East"},
       .objectTypes = kAllTypes,
       .entities = {"w-vm", "w-esx", "e-vm", "e-esx"},
       .cluster_refs = {"e-cl"},
       .dump = "([]ManagedObjectReference) (len=5 cap=#) {\n"
               " (ManagedObjectReference) VirtualMachine:w-vm,\n"
               " (ManagedObjectReference) HostSystem:w-esx,\n"
               " (ManagedObjectReference) VirtualMachine:e-vm,\n"
               " (ManagedObjectReference) ClusterComputeResource:e-cl,\n"
               " (ManagedObjectReference) HostSystem:e-esx\n"
               "}\n",
       .requests = requests({"CreateContainerView West", "RetrieveProperties ContainerView(all)",
                             "CreateContainerView East", "RetrieveProperties ContainerView(all)",
                             "RetrieveProperties VirtualMachine[summary] of 2",
                             "RetrieveProperties HostSystem[summary] of 2",
                             "RetrieveProperties ClusterComputeResource[name,configuration] of 1",
                             "RetrieveProperties ManagedEntity[name] of 4"}),
       .vm_clusters = {{"e-vm", "e-cl"}},
       .vm_tags = {{"w-vm", {{"datastore", "w-ds"}, {"esx", "w-esx"}}},
                   {"e-vm", {{"datastore", "datastore1"}, {"cluster", "e-cl"}, {"esx", "e-esx"}}}},
       .host_tags = {"w-esx", "e-esx"},
       .host_fields = {{"w-esx", {{"cpu_corecount_total", 12}}},
                       {"e-esx", {{"cpu_corecount_total", 8}}}}},
      {.name = "VMs and hosts: brackets, capitals, annotations and HA entries",
       .inventory = R"({"datacenters": [{"name": "Lab",
           "clusters": [
             {"name": "Prod [A]", "hosts": [
                {"name": "esx01.Lab.local", "numCpuThreads": 48, "numCpuCores": 24},
                {"name": "esx02.Lab.local", "numCpuThreads": 32, "numCpuCores": 16}],
              "dasVmConfig": ["db [old]", "Web.Server.01"]},
             {"name": "Test.Cluster", "hosts": [{"name": "esx03.Lab.local"}],
              "dasVmConfig": ["Web.Server.01", "x[1"]},
             {"name": "No-HA", "hosts": [{"name": "esx04.Lab.local"}]}],
           "hosts": [{"name": "Standalone-ESX.lab.local", "hardware": false}],
           "vms": [
             {"name": "db [old]", "host": "esx01.Lab.local", "datastore": "SAN.Vol-01",
              "annotation": "Owner: DBA team\n[legacy] keep"},
             {"name": "Web.Server.01", "host": "esx02.Lab.local", "datastore": "LocalDS_0"},
             {"name": "x[1", "host": "esx03.Lab.local", "datastore": "ds1"},
             {"name": "orphan.VM"},
             {"name": "NFS-Guest", "host": "esx04.Lab.local",
              "vmPathName": "nfs01:/vols/guest.vmx",
              "annotation": "open [ bracket\nsee [ticket 7] later"},
             {"name": "OFF-VM", "host": "Standalone-ESX.lab.local", "template": true}]}]})",
       .groups = {"VirtualMachine", "HostSystem"},
       .datacenters = {"Lab"},
       .objectTypes = kAllTypes,
       .entities = {"db [old]", "Web.Server.01", "x[1", "orphan.VM", "NFS-Guest", "OFF-VM",
                    "esx01.Lab.local", "esx02.Lab.local", "esx03.Lab.local", "esx04.Lab.local",
                    "Standalone-ESX.lab.local"},
       .cluster_refs = {"Prod [A]", "Test.Cluster", "No-HA"},
       .dump = "([]ManagedObjectReference) (len=14 cap=#) {\n"
               " (ManagedObjectReference) VirtualMachine:db [old],\n"
               " (ManagedObjectReference) VirtualMachine:Web.Server.01,\n"
               " (ManagedObjectReference) VirtualMachine:x[1,\n"
               " (ManagedObjectReference) VirtualMachine:orphan.VM,\n"
               " (ManagedObjectReference) VirtualMachine:NFS-Guest,\n"
               " (ManagedObjectReference) VirtualMachine:OFF-VM,\n"
               " (ManagedObjectReference) ClusterComputeResource:Prod [A],\n"
               " (ManagedObjectReference) HostSystem:esx01.Lab.local,\n"
               " (ManagedObjectReference) HostSystem:esx02.Lab.local,\n"
               " (ManagedObjectReference) ClusterComputeResource:Test.Cluster,\n"
               " (ManagedObjectReference) HostSystem:esx03.Lab.local,\n"
               " (ManagedObjectReference) ClusterComputeResource:No-HA,\n"
               " (ManagedObjectReference) HostSystem:esx04.Lab.local,\n"
               " (ManagedObjectReference) HostSystem:Standalone-ESX.lab.local\n"
               "}\n",
       .requests = requests({"CreateContainerView Lab", "RetrieveProperties ContainerView(all)",
                             "RetrieveProperties VirtualMachine[summary] of 6",
                             "RetrieveProperties HostSystem[summary] of 5",
                             "RetrieveProperties ClusterComputeResource[name,configuration] of 3",
                             "RetrieveProperties ManagedEntity[name] of 11"}),
       // Web.Server.01 is in two clusters' HA entries: the later cluster wins.
       .vm_clusters = {{"db [old]", "Prod [A]"},
                       {"Web.Server.01", "Test.Cluster"},
                       {"x[1", "Test.Cluster"}},
       .vm_tags =
           {{"db [old]",
             {{"datastore", "old"}, {"cluster", "Prod [A]"}, {"esx", "esx01.Lab.local"}}},
            {"Web.Server.01",
             {{"datastore", "LocalDS_0"}, {"cluster", "Test.Cluster"}, {"esx", "esx02.Lab.local"}}},
            // The name's "[" runs to the path's "]".
            {"x[1",
             {{"datastore", "1 false ds1"},
              {"cluster", "Test.Cluster"},
              {"esx", "esx03.Lab.local"}}},
            {"orphan.VM", {{"datastore", "datastore1"}, {"esx", ""}}},
            // No bracket in the path; the annotation's first "[" has no "]" on its line.
            {"NFS-Guest", {{"datastore", "ticket 7"}, {"esx", "esx04.Lab.local"}}},
            {"OFF-VM", {{"datastore", "datastore1"}, {"esx", "Standalone-ESX.lab.local"}}}},
       .host_tags = {"esx01.Lab.local", "esx02.Lab.local", "esx03.Lab.local", "esx04.Lab.local",
                     "Standalone-ESX.lab.local"},
       // Threads, not cores; a host without hardware summary has no count.
       .host_fields = {{"esx01.Lab.local", {{"cpu_corecount_total", 48}}},
                       {"esx02.Lab.local", {{"cpu_corecount_total", 32}}},
                       {"esx03.Lab.local", {{"cpu_corecount_total", 8}}},
                       {"esx04.Lab.local", {{"cpu_corecount_total", 8}}}}},
      {.name = "no metric groups: the views are asked for clusters only",
       .inventory = R"({"datacenters": [{"name": "DC", "clusters": [{"name": "c1",
           "hosts": [{"name": "esx1"}], "dasVmConfig": ["vm1"]}],
           "hosts": [{"name": "esx2"}], "vms": [{"name": "vm1", "host": "esx1"}]}]})",
       .datacenters = {"DC"},
       .objectTypes = {"ClusterComputeResource"},
       .cluster_refs = {"c1"},
       .dump = "([]ManagedObjectReference) (len=1 cap=#) {\n"
               " (ManagedObjectReference) ClusterComputeResource:c1\n"
               "}\n",
       .requests = requests({"CreateContainerView DC", "RetrieveProperties ContainerView(all)",
                             "RetrieveProperties ClusterComputeResource[name,configuration] of 1",
                             "RetrieveProperties ManagedEntity[name] of 0"}),
       .vm_clusters = {{"vm1", "c1"}}},
      {.name = "a Datastore group: datastores are listed and dumped, then dropped",
       .inventory = R"({"datacenters": [{"name": "DC", "hosts": [{"name": "esx1"}],
           "vms": [{"name": "vm1", "host": "esx1", "datastore": "ds-a"},
                   {"name": "vm2", "host": "esx1", "datastore": "ds-b"}]}]})",
       .groups = {"Datastore", "VirtualMachine"},
       .datacenters = {"DC"},
       .objectTypes = {"Datastore", "VirtualMachine", "ClusterComputeResource"},
       .entities = {"vm1", "vm2"},
       .dump = "([]ManagedObjectReference) (len=4 cap=#) {\n"
               " (ManagedObjectReference) VirtualMachine:vm1,\n"
               " (ManagedObjectReference) VirtualMachine:vm2,\n"
               " (ManagedObjectReference) Datastore:ds-a,\n"
               " (ManagedObjectReference) Datastore:ds-b\n"
               "}\n",
       .requests = requests({"CreateContainerView DC", "RetrieveProperties ContainerView(all)",
                             "RetrieveProperties VirtualMachine[summary] of 2",
                             "RetrieveProperties ManagedEntity[name] of 2"}),
       // No host group, so no host records: the VMs' hosts have no name to give.
       .vm_tags = {{"vm1", {{"datastore", "ds-a"}, {"esx", ""}}},
                   {"vm2", {{"datastore", "ds-b"}, {"esx", ""}}}}},
      {.name = "a ClusterComputeResource group: the type twice, clusters never in entities",
       .inventory = R"({"datacenters": [{"name": "DC", "clusters": [{"name": "cl",
           "hosts": [{"name": "c-esx", "numCpuThreads": 16}]}],
           "vms": [{"name": "c-vm", "host": "c-esx"}]}]})",
       .groups = {"ClusterComputeResource", "HostSystem"},
       .datacenters = {"DC"},
       .objectTypes = {"ClusterComputeResource", "HostSystem", "ClusterComputeResource"},
       .entities = {"c-esx"},
       .cluster_refs = {"cl"},
       .dump = "([]ManagedObjectReference) (len=2 cap=#) {\n"
               " (ManagedObjectReference) ClusterComputeResource:cl,\n"
               " (ManagedObjectReference) HostSystem:c-esx\n"
               "}\n",
       .requests = requests({"CreateContainerView DC", "RetrieveProperties ContainerView(all)",
                             "RetrieveProperties HostSystem[summary] of 1",
                             "RetrieveProperties ClusterComputeResource[name,configuration] of 1",
                             "RetrieveProperties ManagedEntity[name] of 1"}),
       .host_tags = {"c-esx"},
       .host_fields = {{"c-esx", {{"cpu_corecount_total", 16}}}}}};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phase p = run_phase(scenario(c.inventory), c.groups);
    if (!p.started) continue;
    EXPECT_EQ(p.datacenters, c.datacenters);
    for (const Lines& sent : p.view_types) EXPECT_EQ(sent, c.objectTypes);
    EXPECT_EQ(p.view_types.size(), c.datacenters.size());
    EXPECT_EQ(p.entities, c.entities);
    EXPECT_EQ(p.cluster_refs, c.cluster_refs);
    EXPECT_EQ(p.dump, c.dump);
    EXPECT_THAT(p.requests, ElementsAreArray(c.requests));
    EXPECT_EQ(p.vm_clusters, c.vm_clusters);
    EXPECT_EQ(p.vm_tags, c.vm_tags);
    std::map<std::string, TagMap> host_tags;
    for (const std::string& host : c.host_tags) host_tags[host] = TagMap{{"name", host}};
    EXPECT_EQ(p.host_tags, host_tags);
    EXPECT_EQ(p.host_fields, c.host_fields);
    Lines named;
    for (const auto& [name, _] : p.names) named.push_back(name);
    EXPECT_THAT(named, ::testing::UnorderedElementsAreArray(c.entities));
    EXPECT_TRUE(p.names_match);
    EXPECT_EQ(p.err, Lines{});
    EXPECT_EQ(p.logouts, 1);
  }
}

TEST(InventoryAgainstSimulator, FailuresEndTheRunOrSkipADatacenter) {
  const std::string inventory = R"({"datacenters": [
      {"name": "First", "clusters": [{"name": "cl-a", "hosts": [{"name": "esx-a"}],
        "dasVmConfig": ["web-a"]}], "vms": [{"name": "web-a", "host": "esx-a"}]},
      {"name": "Second", "hosts": [{"name": "esx-b"}],
       "vms": [{"name": "web-b", "host": "esx-b"}]}]})";
  const Lines opening = {"@ connecting to vcenter: VC"};
  const Lines both = {"([]ManagedObjectReference) (len=5 cap=#) {",
                      " (ManagedObjectReference) VirtualMachine:web-a,",
                      " (ManagedObjectReference) ClusterComputeResource:cl-a,",
                      " (ManagedObjectReference) HostSystem:esx-a,",
                      " (ManagedObjectReference) VirtualMachine:web-b,",
                      " (ManagedObjectReference) HostSystem:esx-b",
                      "}"};
  const Lines second = {"([]ManagedObjectReference) (len=2 cap=#) {",
                        " (ManagedObjectReference) VirtualMachine:web-b,",
                        " (ManagedObjectReference) HostSystem:esx-b", "}"};
  const Lines views = {"CreateContainerView First", "RetrieveProperties ContainerView(all)",
                       "CreateContainerView Second", "RetrieveProperties ContainerView(all)"};
  const Lines both_summaries = {"RetrieveProperties VirtualMachine[summary] of 2",
                                "RetrieveProperties HostSystem[summary] of 2"};
  const std::string clusters = "RetrieveProperties ClusterComputeResource[name,configuration] of 1";
  const std::string names = "RetrieveProperties ManagedEntity[name] of 4";
  const Lines second_only = {"RetrieveProperties VirtualMachine[summary] of 1",
                             "RetrieveProperties HostSystem[summary] of 1",
                             "RetrieveProperties ManagedEntity[name] of 2"};
  auto concat = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  auto soap_fault = [](const std::string& method, const std::string& match, int nth,
                       const std::string& text) {
    return R"({"method": ")" + method + R"(", "match": ")" + match + R"(", "nth": )" +
           std::to_string(nth) + R"(, "kind": "soap_fault", "faultstring": ")" + text + R"("})";
  };
  const std::string refused =
      "@ Error:  Cannot complete login due to an incorrect user name or password.";

  struct Case {
    const char* name;
    std::string password = kPassword;
    std::string faults = "[]";
    Lines out = {};  // after the two opening lines
    Lines err = {};
    Lines requests;
  } cases[] = {
      {.name = "wrong password: connect's lines and no logout",
       .password = "wrong-pw",
       .err = {"@ Could not connect to vcenter:  VC", refused,
               "@ Could not connect to vcenter:  VC", refused},
       .requests = {"RetrieveServiceContent", "Login"}},
      {.name = "view manager",
       .faults =
           "[" +
           soap_fault("RetrieveProperties", "<type>ViewManager</type>", 0, "view manager gone") +
           "]",
       .err = {"@ Could not get view manager from vcenter: VC", "@ Error:  view manager gone"},
       .requests = {"RetrieveServiceContent", "Login", "RetrieveProperties ViewManager(all)",
                    "Logout"}},
      {.name = "root folder",
       .faults = "[" +
                 soap_fault("RetrieveProperties", "<type>Folder</type>", 0, "root folder gone") +
                 "]",
       .err = {"@ Could not get root folder from vcenter: VC", "@ Error:  root folder gone"},
       .requests = requests({})},
      {.name = "creating the first datacenter's view skips that datacenter only",
       .faults = "[" + soap_fault("CreateContainerView", "", 1, "no view for you") + "]",
       .out = second,
       .err = {"@ Could not create container view from vcenter: VC", "@ Error:  no view for you"},
       .requests = requests(concat({{views[0]}, {views.begin() + 2, views.end()}, second_only}))},
      {.name = "reading the first datacenter's view skips that datacenter only",
       .faults =
           "[" +
           soap_fault("RetrieveProperties", "<type>ContainerView</type>", 1, "view vanished") + "]",
       .out = second,
       .err = {"@ Could not get container view from vcenter: VC", "@ Error:  view vanished"},
       .requests = requests(concat({views, second_only}))},
      {.name = "VM summaries: the bare error on out, no host request",
       .faults = "[" +
                 soap_fault("RetrieveProperties", "<type>VirtualMachine</type><pathSet>summary", 0,
                            "vm summaries refused") +
                 "]",
       .out = concat({both, {"vm summaries refused"}}),
       .requests = requests(concat({views, {both_summaries[0]}}))},
      {.name = "host summaries: the bare error on out",
       .faults = "[" +
                 soap_fault("RetrieveProperties", "<type>HostSystem</type><pathSet>summary", 0,
                            "host summaries refused") +
                 "]",
       .out = concat({both, {"host summaries refused"}}),
       .requests = requests(concat({views, both_summaries}))},
      {.name = "cluster request: the bare error on out, no names request",
       .faults = "[" +
                 soap_fault("RetrieveProperties", "<pathSet>configuration</pathSet>", 0,
                            "clusters refused") +
                 "]",
       .out = concat({both, {"clusters refused"}}),
       .requests = requests(concat({views, both_summaries, {clusters}}))},
      {.name = "cluster configuration withheld",
       .faults = R"([{"method": "RetrieveProperties", "kind": "missing_property", "object": "cl-a",
            "path": "configuration",
            "localized_message": "Permission to perform this operation was denied."}])",
       .out = concat({both, {"Permission to perform this operation was denied."}}),
       .requests = requests(concat({views, both_summaries, {clusters}}))},
      {.name = "names request",
       .faults =
           "[" +
           soap_fault("RetrieveProperties", "<type>ManagedEntity</type>", 0, "names refused") + "]",
       .out = both,
       .err = {"@ Could not retrieve object names from vcenter: VC", "@ Error:  names refused"},
       .requests = requests(concat({views, both_summaries, {clusters, names}}))},
      {.name = "a name withheld: the fault's type is the error",
       .faults = R"([{"method": "RetrieveProperties", "match": "<type>ManagedEntity</type>",
            "kind": "missing_property", "object": "web-b", "path": "name"}])",
       .out = both,
       .err = {"@ Could not retrieve object names from vcenter: VC", "@ Error:  NoPermission"},
       .requests = requests(concat({views, both_summaries, {clusters, names}}))},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phase p =
        run_phase(scenario(inventory, c.faults), {"VirtualMachine", "HostSystem"}, c.password);
    if (!p.started) continue;
    EXPECT_THAT(p.out, ElementsAreArray(concat({opening, c.out})));
    EXPECT_THAT(p.err, ElementsAreArray(c.err));
    EXPECT_THAT(p.requests, ElementsAreArray(c.requests));
    EXPECT_EQ(p.logouts, c.password == kPassword ? 1 : 0);
  }
}

}  // namespace
}  // namespace inventory
