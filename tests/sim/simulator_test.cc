#include "sim/simulator.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/wire_files.h"

namespace {

using nlohmann::json;
using testsupport::wire_file;

std::string envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>" +
         body + "</soapenv:Body></soapenv:Envelope>";
}

// RetrieveProperties of one path (all properties when empty) of objects of one type; the
// property specification may name a base type such as ManagedEntity.
std::string retrieve(const std::string& type, const std::string& path,
                     const std::vector<std::string>& ids, const std::string& spec_type = "") {
  std::string objects;
  for (const auto& id : ids) {
    objects +=
        "<objectSet><obj type=\"" + type + "\">" + id + "</obj><skip>false</skip></objectSet>";
  }
  std::string prop = path.empty() ? "<all>true</all>" : "<pathSet>" + path + "</pathSet>";
  return envelope(
      "<RetrieveProperties xmlns=\"urn:vim25\"><_this type=\"PropertyCollector\">"
      "propertyCollector</_this><specSet><propSet><type>" +
      (spec_type.empty() ? type : spec_type) + "</type>" + prop + "</propSet>" + objects +
      "</specSet></RetrieveProperties>");
}

std::string login_request() { return wire_file("04-Login.req.xml"); }

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

size_t append(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A raw SOAP client on libcurl with its in-memory cookie engine, like the collector's.
class Client {
 public:
  explicit Client(const sim::Simulator& simulator)
      : m_url(simulator.url()),
        m_ca(simulator.ca_file()),
        m_curl(curl_easy_init(), curl_easy_cleanup) {
    curl_easy_setopt(m_curl.get(), CURLOPT_COOKIEFILE, "");
  }

  Reply post(const std::string& body) {
    Reply reply;
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr,
                                                                        curl_slist_free_all);
    curl_slist* list = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    list = curl_slist_append(list, "SOAPAction: urn:vim25/6.5");
    headers.reset(list);
    CURL* c = m_curl.get();
    curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, m_ca.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, append);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply.headers);
    reply.code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
  }

 private:
  std::string m_url;
  std::string m_ca;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> m_curl;
};

json base_scenario() {
  return json::parse(R"({
    "credentials": {"user": "collector@vsphere.local", "password": "S3cret!pw"},
    "inventory": {"datacenters": [{"name": "DC", "clusters": [{"name": "C",
      "hosts": [{"name": "h1"}]}],
      "vms": [{"name": "a", "host": "h1"}, {"name": "b", "host": "h1"}]}]}
  })");
}

std::expected<sim::Simulator, std::string> start(const json& scenario, sim::Options options = {}) {
  return sim::Simulator::start(scenario.dump(), options);
}

json small_scenario() {
  auto text = sim::load_scenario("small.json");
  return json::parse(text.value_or("{}"), nullptr, false);
}

TEST(SimulatorTest, AnswersServiceContentAndRefusesLikeVCenter) {
  auto simulator = start(small_scenario());
  ASSERT_TRUE(simulator) << simulator.error();
  EXPECT_EQ(simulator->hostport().rfind("127.0.0.1:", 0), 0u) << simulator->hostport();
  Client client(*simulator);

  struct Case {
    std::string request;
    long status;
    std::string expected;  // exact answer, or a part of it for the service content
  };
  const std::vector<Case> cases = {
      {"01-RetrieveServiceContent.req.xml", 200,
       "<RetrieveServiceContentResponse xmlns=\"urn:vim25\"><returnval><rootFolder "
       "type=\"Folder\">group-d1</rootFolder>"},
      {"03-Login-bad-password.req.xml", 500, wire_file("03-Login-bad-password.res.xml")},
      {"25-QueryPerf-after-logout.req.xml", 500, wire_file("25-QueryPerf-after-logout.res.xml")},
  };
  for (const auto& c : cases) {
    Reply reply = client.post(wire_file(c.request));
    ASSERT_EQ(reply.code, CURLE_OK) << c.request;
    EXPECT_EQ(reply.status, c.status) << c.request;
    if (c.status == 200) {
      EXPECT_NE(reply.body.find(c.expected), std::string::npos) << reply.body;
    } else {
      EXPECT_EQ(reply.body, c.expected) << c.request;
    }
  }

  auto log = simulator->requests();
  ASSERT_EQ(log.size(), cases.size());
  const char* methods[] = {"RetrieveServiceContent", "Login", "QueryPerf"};
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].method, methods[i]);
    EXPECT_EQ(log[i].session, "");
    EXPECT_EQ(log[i].status, cases[i].status);
    EXPECT_EQ(log[i].body, wire_file(cases[i].request));
  }
}

TEST(SimulatorTest, SessionCookieIsHonouredUntilLogout) {
  auto simulator = start(small_scenario());
  ASSERT_TRUE(simulator) << simulator.error();
  Client client(*simulator);
  std::string root_name = retrieve("Folder", "name", {"group-d1"});

  Reply login = client.post(login_request());
  ASSERT_EQ(login.status, 200);
  EXPECT_NE(login.headers.find("Set-Cookie: vmware_soap_session=\""), std::string::npos)
      << login.headers;
  EXPECT_NE(login.headers.find("; Path=/; HttpOnly; Secure;"), std::string::npos);

  EXPECT_EQ(client.post(root_name).status, 200);
  EXPECT_EQ(client.post(wire_file("24-Logout.req.xml")).status, 200);
  Reply after = client.post(root_name);
  EXPECT_EQ(after.status, 500);
  EXPECT_NE(after.body.find("<faultstring>The session is not authenticated.</faultstring>"),
            std::string::npos);

  auto log = simulator->requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].session, "");
  EXPECT_FALSE(log[1].session.empty());
  EXPECT_EQ(log[2].session, log[1].session);
  EXPECT_EQ(log[3].session, log[1].session);
  EXPECT_EQ(simulator->count("Logout"), 1);
}

// Each entity result as "name#samples|counter:instance=v,v|...".
std::string compact_perf(const std::string& body, const sim::Simulator& simulator) {
  std::map<std::string, std::string> names;
  for (const auto& o : simulator.inventory()) names[o.id] = o.name;
  static const std::regex entity("<entity type=\"[^\"]+\">([^<]+)</entity>");
  static const std::regex series(
      "<value xsi:type=\"PerfMetricIntSeries\"><id><counterId>(\\d+)</counterId><instance>"
      "([^<]*)</instance></id>((?:<value>-?\\d+</value>)*)</value>");
  static const std::regex number("<value>(-?\\d+)</value>");
  std::string out;
  const std::string marker = "<returnval xsi:type=\"PerfEntityMetric\">";
  for (size_t at = body.find(marker); at != std::string::npos;) {
    size_t next = body.find(marker, at + 1);
    std::string block = body.substr(at, next == std::string::npos ? next : next - at);
    std::smatch m;
    if (std::regex_search(block, m, entity)) out += names[m[1]];
    size_t samples = 0;
    for (size_t p = block.find("<sampleInfo>"); p != std::string::npos;
         p = block.find("<sampleInfo>", p + 1)) {
      ++samples;
    }
    out += "#" + std::to_string(samples);
    for (std::sregex_iterator s(block.begin(), block.end(), series), end; s != end; ++s) {
      out += "|" + (*s)[1].str() + ":" + (*s)[2].str() + "=";
      std::string values = (*s)[3];
      std::string sep;
      for (std::sregex_iterator v(values.begin(), values.end(), number); v != end; ++v) {
        out += sep + (*v)[1].str();
        sep = ",";
      }
    }
    out += ";";
    at = next;
  }
  return out;
}

std::string query_spec(const std::string& type, const std::string& id, const std::string& start,
                       const std::string& end, const std::string& metrics,
                       const std::string& extra = "") {
  return "<querySpec><entity type=\"" + type + "\">" + id + "</entity><startTime>" + start +
         "</startTime><endTime>" + end + "</endTime>" + extra + metrics +
         "<intervalId>20</intervalId></querySpec>";
}

std::string metric(int counter, const std::string& instance) {
  return "<metricId><counterId>" + std::to_string(counter) + "</counterId><instance>" + instance +
         "</instance></metricId>";
}

TEST(SimulatorTest, QueryPerfAnswersFromTheScenario) {
  json scenario = base_scenario();
  scenario["perf"] = json::parse(R"({
    "default": [5],
    "values": {"cpu.usage.average": [1, 2, 3], "mem.usage.average": [-1, 0, 7]},
    "instances": {"VirtualMachine": {"cpu": ["0", "1", ""]}, "HostSystem": {"net": ["vmnic0"]}},
    "overrides": [{"entity": "b", "counter": "cpu.usage.average", "instance": "1", "values": [9]}]
  })");
  auto simulator = start(scenario);
  ASSERT_TRUE(simulator) << simulator.error();
  Client client(*simulator);
  ASSERT_EQ(client.post(login_request()).status, 200);
  std::string a = simulator->id_of("VirtualMachine", "a");
  std::string b = simulator->id_of("VirtualMachine", "b");
  std::string h1 = simulator->id_of("HostSystem", "h1");
  const std::string t0 = "2026-12-20T20:46:20Z", t60 = "2026-12-20T20:47:20Z";

  // cpu.usage.average is counter 2, mem.usage.average 24, net.usage.average 143.
  std::string specs =
      query_spec("VirtualMachine", a, t0, t60, metric(2, "*") + metric(24, "") + metric(143, "*")) +
      query_spec("HostSystem", h1, t0, "2026-12-20T20:47:10Z", metric(143, "*") + metric(2, "7")) +
      query_spec("VirtualMachine", b, t0, t60, metric(2, "*"), "<maxSample>1</maxSample>") +
      query_spec("VirtualMachine", a, t60, t60, metric(2, ""));
  Reply reply = client.post(
      envelope("<QueryPerf xmlns=\"urn:vim25\"><_this type=\"PerformanceManager\">PerfMgr</_this>" +
               specs + "</QueryPerf>"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(compact_perf(reply.body, *simulator),
            "a#3|2:0=1,2,3|2:1=1,2,3|2:=1,2,3|24:=-1,0,7|143:=5,5,5;"
            "h1#2|143:vmnic0=5,5|2:7=1,2;"
            "b#1|2:0=1|2:1=9|2:=1;"
            "a#0;");
  EXPECT_NE(reply.body.find("<sampleInfo><timestamp>2026-12-20T20:46:40Z</timestamp><interval>20"
                            "</interval></sampleInfo><sampleInfo><timestamp>2026-12-20T20:47:00Z"
                            "</timestamp><interval>20</interval></sampleInfo><sampleInfo>"
                            "<timestamp>2026-12-20T20:47:20Z</timestamp>"),
            std::string::npos);

  Reply unknown = client.post(
      envelope("<QueryPerf xmlns=\"urn:vim25\"><_this type=\"PerformanceManager\">PerfMgr</_this>" +
               query_spec("VirtualMachine", "vm-999999", t0, t60, metric(2, "")) + "</QueryPerf>"));
  EXPECT_EQ(unknown.status, 500);
  EXPECT_NE(
      unknown.body.find("<faultstring>The object &#39;vim.VirtualMachine:vm-999999&#39; has "
                        "already been deleted or has not been completely created</faultstring>"
                        "<detail><ManagedObjectNotFoundFault xmlns=\"urn:vim25\" xsi:type=\""
                        "ManagedObjectNotFound\"><obj type=\"VirtualMachine\">vm-999999</obj>"),
      std::string::npos);
}

TEST(SimulatorTest, InjectsEachFaultKindOnItsTurnOnly) {
  const std::string request = wire_file("01-RetrieveServiceContent.req.xml");
  struct Case {
    json rule;
    bool transfer_ok;
    long status;
    int logged_status;
    std::string body_part;  // expected inside the faulty answer; empty: not checked
  };
  const std::vector<Case> cases = {
      {{{"kind", "soap_fault"}, {"faultstring", "boom <1>"}},
       true,
       500,
       500,
       "<faultstring>boom &lt;1&gt;</faultstring><detail><SystemErrorFault xmlns=\"urn:vim25\" "
       "xsi:type=\"SystemError\"><reason>boom &lt;1&gt;</reason></SystemErrorFault></detail>"},
      {{{"kind", "soap_fault"}, {"faultstring", "no"}, {"fault_type", "InvalidArgument"}},
       true,
       500,
       500,
       "<InvalidArgumentFault xmlns=\"urn:vim25\" xsi:type=\"InvalidArgument\">"},
      {{{"kind", "http500_html"}}, true, 500, 500, "<html>"},
      {{{"kind", "not_xml"}}, true, 200, 200, "this is not xml"},
      {{{"kind", "cut"}}, true, 200, 200, ""},
      {{{"kind", "drop"}}, false, 200, 200, ""},
      {{{"kind", "reset"}}, false, 0, 0, ""},
      {{{"kind", "delay"}, {"delay_ms", 300}}, true, 200, 200, "RetrieveServiceContentResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule.dump());
    json rule = c.rule;
    rule["method"] = "RetrieveServiceContent";
    rule["nth"] = 1;
    json scenario = base_scenario();
    scenario["faults"] = json::array({rule});
    auto simulator = start(scenario);
    ASSERT_TRUE(simulator) << simulator.error();
    Client client(*simulator);

    auto before = std::chrono::steady_clock::now();
    Reply faulty = client.post(request);
    auto elapsed = std::chrono::steady_clock::now() - before;
    Reply normal = client.post(request);

    const std::string kind = rule["kind"];
    EXPECT_EQ(faulty.code == CURLE_OK, c.transfer_ok) << curl_easy_strerror(faulty.code);
    if (c.transfer_ok) {
      EXPECT_EQ(faulty.status, c.status);
    }
    if (!c.body_part.empty()) {
      EXPECT_NE(faulty.body.find(c.body_part), std::string::npos) << faulty.body;
    }
    if (kind == "not_xml") {
      EXPECT_EQ(faulty.body, "this is not xml");
    }
    if (kind == "cut") {
      EXPECT_FALSE(faulty.body.empty());
      EXPECT_LT(faulty.body.size(), normal.body.size());
      EXPECT_EQ(normal.body.rfind(faulty.body, 0), 0u) << "not a prefix of the real answer";
    }
    if (kind == "delay") {
      EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    }

    EXPECT_EQ(normal.code, CURLE_OK);
    EXPECT_EQ(normal.status, 200);
    EXPECT_NE(normal.body.find("RetrieveServiceContentResponse"), std::string::npos);
    auto log = simulator->requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, c.logged_status);
    EXPECT_EQ(log[1].status, 200);
  }
}

TEST(SimulatorTest, FaultRulesCountOnlyMatchingRequests) {
  json scenario = base_scenario();
  scenario["faults"] = json::parse(R"([
    {"method": "RetrieveProperties", "match": "<type>HostSystem</type>", "nth": 2,
     "kind": "soap_fault", "faultstring": "second host request"},
    {"method": "CreateContainerView", "nth": 0, "kind": "soap_fault", "faultstring": "always"}
  ])");
  auto simulator = start(scenario);
  ASSERT_TRUE(simulator) << simulator.error();
  Client client(*simulator);
  ASSERT_EQ(client.post(login_request()).status, 200);
  std::string vm = retrieve("VirtualMachine", "name", {simulator->id_of("VirtualMachine", "a")});
  std::string host = retrieve("HostSystem", "name", {simulator->id_of("HostSystem", "h1")});
  std::string view = envelope(
      "<CreateContainerView xmlns=\"urn:vim25\"><_this type=\"ViewManager\">ViewManager</_this>"
      "<container type=\"Folder\">group-d1</container><type>VirtualMachine</type>"
      "<recursive>true</recursive></CreateContainerView>");

  std::vector<long> statuses;
  for (const auto& body : {vm, host, vm, host, host, view, view}) {
    statuses.push_back(client.post(body).status);
  }
  EXPECT_EQ(statuses, (std::vector<long>{200, 200, 200, 500, 200, 500, 500}));
}

TEST(SimulatorTest, WithholdsAPropertyLikeAMissingPermission) {
  json scenario = small_scenario();
  scenario["faults"] = json::parse(R"([{"method": "RetrieveProperties", "kind": "missing_property",
    "object": "db [old]", "path": "name",
    "localized_message": "Permission to perform this operation was denied."}])");
  auto simulator = start(scenario);
  ASSERT_TRUE(simulator) << simulator.error();
  Client client(*simulator);
  ASSERT_EQ(client.post(login_request()).status, 200);
  std::string db = simulator->id_of("VirtualMachine", "db [old]");
  std::string x = simulator->id_of("VirtualMachine", "x[1");

  Reply reply = client.post(retrieve("VirtualMachine", "name", {db, x}, "ManagedEntity"));
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_NE(reply.body.find("<returnval><obj type=\"VirtualMachine\">" + db +
                            "</obj><missingSet><path>name</path><fault><fault "
                            "xsi:type=\"NoPermission\"><object type=\"VirtualMachine\">" +
                            db +
                            "</object><privilegeId>System.Read</privilegeId></fault>"
                            "<localizedMessage>Permission to perform this operation was denied."
                            "</localizedMessage></fault></missingSet></returnval>"),
            std::string::npos)
      << reply.body;
  EXPECT_NE(reply.body.find("<returnval><obj type=\"VirtualMachine\">" + x +
                            "</obj><propSet><name>name</name><val xsi:type=\"xsd:string\">x[1"
                            "</val></propSet></returnval>"),
            std::string::npos)
      << reply.body;
}

TEST(SimulatorTest, TypeAttributePrefixFollowsTheScenario) {
  for (bool stock : {false, true}) {
    SCOPED_TRACE(stock);
    json scenario = base_scenario();
    scenario["stock_xsi_prefix"] = stock;
    auto simulator = start(scenario);
    ASSERT_TRUE(simulator) << simulator.error();
    Client client(*simulator);
    ASSERT_EQ(client.post(login_request()).status, 200);
    Reply reply = client.post(retrieve("Folder", "name", {"group-d1"}));
    const std::string vcenter = "<val xsi:type=\"xsd:string\">Datacenters</val>";
    const std::string own =
        "<val xmlns:XMLSchema-instance=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "XMLSchema-instance:type=\"xsd:string\">Datacenters</val>";
    EXPECT_NE(reply.body.find(stock ? own : vcenter), std::string::npos) << reply.body;
  }
}

TEST(SimulatorTest, UntrustedCertificateFailsTheHandshake) {
  auto simulator = start(base_scenario(), {.untrusted = true});
  ASSERT_TRUE(simulator) << simulator.error();
  Client client(*simulator);
  Reply reply = client.post(wire_file("01-RetrieveServiceContent.req.xml"));
  EXPECT_EQ(reply.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(reply.code);
  EXPECT_TRUE(simulator->requests().empty());
}

TEST(SimulatorTest, RejectsBrokenScenarios) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "scenario: unexpected EOF"},
      {R"({"inventory": {"datacenterz": []}})", "unknown field \"datacenterz\""},
      {R"({"inventory": {"datacenters": [{"name": "D", "vms": [{"name": "v", "host": "nope"}]}]}})",
       "VM \"v\": no host \"nope\" in datacenter \"D\""},
      {R"({"faults": [{"method": "Login", "kind": "explode"}]})", "unknown kind \"explode\""},
  };
  for (const auto& [scenario, message] : cases) {
    auto simulator = sim::Simulator::start(scenario);
    ASSERT_FALSE(simulator.has_value()) << scenario;
    EXPECT_NE(simulator.error().find(message), std::string::npos) << simulator.error();
  }
}

// The ids of the view's members, in the server's order.
std::vector<std::string> view_members(Client& client, const std::string& container) {
  Reply made = client.post(envelope(
      "<CreateContainerView xmlns=\"urn:vim25\"><_this type=\"ViewManager\">ViewManager</_this>"
      "<container type=\"Datacenter\">" +
      container +
      "</container><type>VirtualMachine</type><type>HostSystem</type>"
      "<type>ClusterComputeResource</type><recursive>true</recursive></CreateContainerView>"));
  std::smatch m;
  static const std::regex returned("<returnval type=\"ContainerView\">([^<]+)</returnval>");
  if (!std::regex_search(made.body, m, returned)) return {};
  Reply view = client.post(retrieve("ContainerView", "view", {m[1]}));
  std::vector<std::string> ids;
  static const std::regex member("<ManagedObjectReference type=\"[^\"]+\">([^<]+)<");
  for (std::sregex_iterator i(view.body.begin(), view.body.end(), member), end; i != end; ++i) {
    ids.push_back((*i)[1]);
  }
  return ids;
}

TEST(SimulatorTest, SmallScenarioHoldsExactlyItsInventory) {
  auto simulator = start(small_scenario());
  ASSERT_TRUE(simulator) << simulator.error();
  Client client(*simulator);
  ASSERT_EQ(client.post(login_request()).status, 200);
  auto id = [&](const char* type, const char* name) { return simulator->id_of(type, name); };

  Reply root = client.post(retrieve("Folder", "childEntity", {"group-d1"}));
  EXPECT_NE(root.body.find("<ManagedObjectReference type=\"Folder\">" + id("Folder", "Empty") +
                           "</ManagedObjectReference><ManagedObjectReference type=\"Datacenter\">" +
                           id("Datacenter", "Lab") +
                           "</ManagedObjectReference><ManagedObjectReference type=\"Folder\">" +
                           id("Folder", "Europe") + "</ManagedObjectReference></val>"),
            std::string::npos)
      << root.body;

  const char* vm = "VirtualMachine";
  const char* host = "HostSystem";
  const char* cluster = "ClusterComputeResource";
  EXPECT_EQ(
      view_members(client, id("Datacenter", "Lab")),
      (std::vector<std::string>{
          id(vm, "db [old]"), id(vm, "x[1"), id(vm, "Web.Server.01"), id(vm, "orphan.vm"),
          id(vm, "OFF-VM"), id(vm, "standalone-ESX.lab.local_VM0"), id(cluster, "Prod [A]"),
          id(host, "esx01.Lab.local"), id(host, "esx02.Lab.local"), id(cluster, "Test.Cluster"),
          id(host, "esx03.Lab.local"), id(host, "standalone-ESX.lab.local")}));

  Reply vms = client.post(retrieve(vm, "summary", {id(vm, "db [old]"), id(vm, "orphan.vm")}));
  EXPECT_NE(vms.body.find("<annotation>Owner: DBA team&#xA;[legacy] keep until 2025&#xA;notes [a] "
                          "[b]</annotation>"),
            std::string::npos);
  EXPECT_NE(vms.body.find("<vmPathName>[SAN.Vol-01] db [old]/db [old].vmx</vmPathName>"),
            std::string::npos);
  size_t orphan = vms.body.find("<vm type=\"VirtualMachine\">" + id(vm, "orphan.vm"));
  ASSERT_NE(orphan, std::string::npos);
  EXPECT_EQ(vms.body.find("<host ", orphan), std::string::npos) << "orphan.vm has a host";

  Reply hosts = client.post(retrieve(
      host, "summary", {id(host, "esx01.Lab.local"), id(host, "standalone-ESX.lab.local")}));
  EXPECT_NE(hosts.body.find("<numCpuCores>24</numCpuCores><numCpuThreads>48</numCpuThreads>"),
            std::string::npos);
  size_t standalone =
      hosts.body.find("<host type=\"HostSystem\">" + id(host, "standalone-ESX.lab.local"));
  ASSERT_NE(standalone, std::string::npos);
  EXPECT_EQ(hosts.body.find("<hardware>", standalone), std::string::npos);

  Reply das = client.post(retrieve(cluster, "configuration", {id(cluster, "Test.Cluster")}));
  EXPECT_NE(das.body.find("<dasVmConfig><key type=\"VirtualMachine\">" + id(vm, "x[1") + "</key>"),
            std::string::npos);
  EXPECT_NE(das.body.find("<dasVmConfig><key type=\"VirtualMachine\">" + id(vm, "Web.Server.01") +
                          "</key>"),
            std::string::npos);
}

TEST(SimulatorTest, GeneratedInventoryFollowsItsShape) {
  json scenario = json::parse(R"({"credentials": {"user": "u", "password": "p"},
    "inventory": {"generate": {"vms": 100, "datacenters": 2, "hosts_per_cluster": 2}}})");
  auto simulator = start(scenario);
  ASSERT_TRUE(simulator) << simulator.error();
  std::map<std::string, int> count;
  for (const auto& o : simulator->inventory()) ++count[o.type];
  EXPECT_EQ(count["VirtualMachine"], 100);
  EXPECT_EQ(count["HostSystem"], 5);
  EXPECT_EQ(count["Datacenter"], 2);
  // Hosts 0, 2, 4 in the first datacenter make two clusters, hosts 1, 3 one.
  EXPECT_EQ(count["ClusterComputeResource"], 3);

  Client client(*simulator);
  ASSERT_EQ(client
                .post(envelope("<Login xmlns=\"urn:vim25\"><_this type=\"SessionManager\">"
                               "SessionManager</_this><userName>u</userName><password>p"
                               "</password></Login>"))
                .status,
            200);
  Reply das = client.post(retrieve("ClusterComputeResource", "configuration",
                                   {simulator->id_of("ClusterComputeResource", "bench-dc0-cl0")}));
  size_t entries = 0;
  for (size_t p = das.body.find("<dasVmConfig>"); p != std::string::npos;
       p = das.body.find("<dasVmConfig>", p + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, 40u);  // the 20 VMs of each of its two hosts
}

}  // namespace
