#include <gtest/gtest.h>

#include "support/fake_http.h"
#include "support/wire_files.h"
#include "vim/answers.h"
#include "vim/dump.h"
#include "vim/soap_client.h"

namespace vim {
namespace {

using testsupport::FakeHttp;
using testsupport::wire_file;

const Mor kPropertyCollector{"PropertyCollector", "propertyCollector"};
const Mor kPerfManager{"PerformanceManager", "PerfMgr"};

std::string text_at(const Node& node, std::string_view dotted) {
  const Node* n = node.path(dotted);
  return n ? n->text : "<absent>";
}

// Every answer is decoded the same whatever pieces it arrives in.
class Decode : public testing::TestWithParam<size_t> {
 protected:
  Decode() {
    auto http = std::make_unique<FakeHttp>();
    m_fake = http.get();
    m_client = std::make_unique<SoapClient>("https://vc/sdk", std::move(http));
  }

  void answer(const std::string& body, long status = 200) {
    m_fake->answers.push_back({status, body, GetParam()});
  }

  // RetrieveProperties with the given answer; the objects it delivered.
  Result<std::vector<ObjectContent>> objects(const std::string& body,
                                             const PropertyFilterSpec& spec = {}) {
    answer(body);
    std::vector<ObjectContent> out;
    Result<void> r = m_client->RetrieveProperties(kPropertyCollector, spec, [&](ObjectContent&& o) {
      out.push_back(std::move(o));
      return Result<void>{};
    });
    if (!r) return std::unexpected(r.error());
    return out;
  }

  // QueryPerf with the given answer, each entity copied out.
  Result<std::vector<PerfEntityMetric>> metrics(const std::string& body) {
    answer(body);
    std::vector<PerfEntityMetric> out;
    Result<void> r = m_client->QueryPerf(kPerfManager, {}, {},
                                         [&](const PerfEntityMetric& m) { out.push_back(m); }, {});
    if (!r) return std::unexpected(r.error());
    return out;
  }

  FakeHttp* m_fake;
  std::unique_ptr<SoapClient> m_client;
};

INSTANTIATE_TEST_SUITE_P(Chunks, Decode, testing::Values(1, 7, 65536));

TEST_P(Decode, ServiceContent) {
  answer(wire_file("01-RetrieveServiceContent.res.xml"));
  Result<ServiceContent> sc = m_client->RetrieveServiceContent();
  ASSERT_TRUE(sc) << sc.error().text;
  EXPECT_EQ(sc->rootFolder, (Mor{"Folder", "group-d1"}));
  EXPECT_EQ(sc->propertyCollector, (Mor{"PropertyCollector", "propertyCollector"}));
  EXPECT_EQ(sc->viewManager, (Mor{"ViewManager", "ViewManager"}));
  EXPECT_EQ(sc->sessionManager, (Mor{"SessionManager", "SessionManager"}));
  EXPECT_EQ(sc->perfManager, (Mor{"PerformanceManager", "PerfMgr"}));
  EXPECT_EQ(sc->customFieldsManager, (Mor{"CustomFieldsManager", "CustomFieldsManager"}));
  EXPECT_EQ(sc->setting, (Mor{"OptionManager", "VpxSettings"}));
}

// A setting's value as written, whether the server types it as a number or a text; the
// request names the one setting asked for.
TEST_P(Decode, QueryOptions) {
  auto options = [](std::string_view returnvals) {
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
           "<QueryOptionsResponse xmlns=\"urn:vim25\">" +
           std::string(returnvals) + "</QueryOptionsResponse></soapenv:Body></soapenv:Envelope>";
  };
  const Mor settings{"OptionManager", "VpxSettings"};
  const std::string key = "config.vpxd.stats.maxQueryMetrics";
  answer(options("<returnval><key>" + key +
                 "</key><value xsi:type=\"xsd:int\">256</value>"
                 "</returnval>"));
  answer(options("<returnval><key>" + key +
                 "</key><value xsi:type=\"xsd:string\"> -1</value>"
                 "</returnval>"));
  answer(options(""));
  for (const std::string want : {"256", " -1"}) {
    Result<std::vector<OptionValue>> got = m_client->QueryOptions(settings, key);
    ASSERT_TRUE(got) << got.error().text;
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].key, key);
    EXPECT_EQ((*got)[0].value, want);
  }
  Result<std::vector<OptionValue>> none = m_client->QueryOptions(settings, key);
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_TRUE(none->empty());
  // An answer of settings without end fails at a bound instead of taking the memory.
  std::string many;
  for (size_t i = 0; i <= OptionsHandler::kMostSettings; ++i) many += "<returnval/>";
  answer(options(many));
  Result<std::vector<OptionValue>> endless = m_client->QueryOptions(settings, key);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().text,
            "invalid answer from https://vc/sdk: it holds more than 10000 settings");
  EXPECT_NE(m_fake->requests[0].body.find("<QueryOptions xmlns=\"urn:vim25\"><_this type=\""
                                          "OptionManager\">VpxSettings</_this><name>" +
                                          key + "</name></QueryOptions>"),
            std::string::npos)
      << m_fake->requests[0].body;
}

TEST_P(Decode, LoginLogoutAndContainerView) {
  answer(wire_file("04-Login.res.xml"));
  EXPECT_TRUE(m_client->Login({"SessionManager", "SessionManager"}, "u", "p", "en_US"));
  answer(wire_file("24-Logout.res.xml"));
  EXPECT_TRUE(m_client->Logout({"SessionManager", "SessionManager"}));
  answer(wire_file("08-CreateContainerView.res.xml"));
  Result<Mor> view = m_client->CreateContainerView({"ViewManager", "ViewManager"},
                                                   {"Datacenter", "datacenter-2"}, {}, true);
  ASSERT_TRUE(view) << view.error().text;
  EXPECT_EQ(*view, (Mor{"ContainerView",
                        "session[63ec9542-3c69-48c7-b8cb-3fd4eb117fbb]"
                        "d91976cb-fbc2-4a27-bd54-36f695dea543"}));
}

// Headers, elements this client does not know and layout white space change nothing.
TEST_P(Decode, UnknownElementsAreSkipped) {
  answer(
      "<?xml version=\"1.0\"?>\n<e:Envelope "
      "xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      " <e:Header><Session xmlns=\"urn:x\"><rootFolder type=\"Folder\">no</rootFolder></Session>"
      "<e:Fault><faultstring>a fault inside the header is no fault</faultstring></e:Fault>"
      "</e:Header>\n <e:Body>\n  <Note>ignore</Note>\n"
      "  <v:RetrieveServiceContentResponse xmlns:v=\"urn:vim25\">\n"
      "   <v:returnval>\n    <v:about><v:rootFolder "
      "type=\"Folder\">nested</v:rootFolder></v:about>\n"
      "    <v:rootFolder type=\"Folder\">group-d1</v:rootFolder>\n"
      "    <v:perfManager type=\"PerformanceManager\">PerfMgr</v:perfManager>\n"
      "   </v:returnval>\n  </v:RetrieveServiceContentResponse>\n </e:Body>\n</e:Envelope>\n");
  Result<ServiceContent> sc = m_client->RetrieveServiceContent();
  ASSERT_TRUE(sc) << sc.error().text;
  EXPECT_EQ(sc->rootFolder, (Mor{"Folder", "group-d1"}));
  EXPECT_EQ(sc->perfManager, (Mor{"PerformanceManager", "PerfMgr"}));
  EXPECT_TRUE(sc->viewManager.empty());

  // An answer without objects is no error.
  auto none = objects(
      "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
      "<RetrievePropertiesResponse xmlns=\"urn:vim25\"/></Body></Envelope>");
  ASSERT_TRUE(none) << none.error().text;
  EXPECT_TRUE(none->empty());
}

// Elements of another namespace or of none are passed over with their content, before or after
// the real one, as elements this client does not know; those whose prefix is bound to vim25
// are the real ones.
TEST_P(Decode, OnlyVim25sElementsCount) {
  auto properties = [](std::string_view before_obj, std::string_view in_prop,
                       std::string_view after_val, std::string_view after_returnval) {
    return "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:f=\"urn:other\" "
           "xmlns:v=\"urn:vim25\"><Body><RetrievePropertiesResponse xmlns=\"urn:vim25\">"
           "<returnval>" +
           std::string(before_obj) + "<obj type=\"VirtualMachine\">vm-1</obj><propSet>" +
           std::string(in_prop) +
           "<name>summary</name><val xsi:type=\"VirtualMachineSummary\"><config><name>db</name>"
           "</config></val>" +
           std::string(after_val) + "</propSet></returnval>" + std::string(after_returnval) +
           "</RetrievePropertiesResponse></Body></Envelope>";
  };
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"foreign object after the real one", properties("", "", "",
                                                       "<f:returnval><obj "
                                                       "type=\"HostSystem\">host-1"
                                                       "</obj></f:returnval>")},
      {"foreign reference before the real one",
       properties("<f:obj type=\"HostSystem\">host-1</f:obj>", "", "", "")},
      {"reference of no namespace after the real one",
       properties("", "", "<obj xmlns=\"\" type=\"HostSystem\">host-1</obj>", "")},
      {"foreign name before the real one", properties("", "<f:name>other</f:name>", "", "")},
      {"foreign value after the real one",
       properties("", "", "<f:val><config><name>other</name></config></f:val>", "")},
      {"value of no namespace after the real one",
       properties("", "", "<val xmlns=\"\"><config><name>other</name></config></val>", "")},
  };
  for (const PropertyFilterSpec& spec :
       {PropertyFilterSpec{}, PropertyFilterSpec{{}, {}, {"config.name"}}}) {
    for (const Case& c : cases) {
      auto got = objects(c.body, spec);
      ASSERT_TRUE(got) << c.what << ": " << got.error().text;
      ASSERT_EQ(got->size(), 1u) << c.what;
      EXPECT_EQ(got->at(0).obj, (Mor{"VirtualMachine", "vm-1"})) << c.what;
      ASSERT_EQ(got->at(0).propSet.size(), 1u) << c.what;
      EXPECT_EQ(got->at(0).propSet[0].name, "summary") << c.what;
      EXPECT_EQ(text_at(got->at(0).propSet[0].val, "config.name"), "db") << c.what;
    }
  }
  // A foreign element inside a value is not one of its members either; a vim25 prefix is.
  std::string inside = properties("", "", "", "");
  inside.replace(inside.find("<config><name>db</name></config>"), 32,
                 "<f:config><name>other</name></f:config><v:config><name>db</name></v:config>");
  auto plain = objects(properties("", "", "", ""));
  auto got = objects(inside);
  ASSERT_TRUE(plain && got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ(dump(got->at(0).propSet[0].val), dump(plain->at(0).propSet[0].val));

  answer(
      "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
      "<RetrieveServiceContentResponse xmlns=\"urn:vim25\"><returnval>"
      "<rootFolder type=\"Folder\">group-d1</rootFolder>"
      "<f:rootFolder xmlns:f=\"urn:other\" type=\"Folder\">other</f:rootFolder>"
      "<perfManager xmlns=\"\" type=\"PerformanceManager\">other</perfManager>"
      "</returnval><f:returnval xmlns:f=\"urn:other\"><viewManager type=\"ViewManager\">other"
      "</viewManager></f:returnval></RetrieveServiceContentResponse></Body></Envelope>");
  Result<ServiceContent> sc = m_client->RetrieveServiceContent();
  ASSERT_TRUE(sc) << sc.error().text;
  EXPECT_EQ(sc->rootFolder, (Mor{"Folder", "group-d1"}));
  EXPECT_TRUE(sc->perfManager.empty());
  EXPECT_TRUE(sc->viewManager.empty());
}

TEST_P(Decode, ManagedEntityNames) {
  auto got = objects(wire_file("13-ManagedEntity-name-mixed.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 14u);
  struct Case {
    size_t index;
    Mor obj;
    const char* name;
  } cases[] = {
      {0, {"VirtualMachine", "vm-42"}, "db [old]"},
      {1, {"VirtualMachine", "vm-44"}, "x[1"},
      {7, {"ClusterComputeResource", "clustercomputeresource-10"}, "Prod [A]"},
      {10, {"HostSystem", "host-32"}, "standalone-ESX.lab.local"},
      {13, {"HostSystem", "host-74"}, "eu-esx1"},
  };
  for (const Case& c : cases) {
    const ObjectContent& o = (*got)[c.index];
    EXPECT_EQ(o.obj, c.obj);
    ASSERT_NE(o.prop("name"), nullptr);
    EXPECT_EQ(o.prop("name")->val.text, c.name);
    EXPECT_EQ(o.prop("name")->val.type, "string");
    EXPECT_TRUE(o.missingSet.empty());
  }
}

TEST_P(Decode, VirtualMachineSummaries) {
  auto got = objects(wire_file("10-VirtualMachine-summary.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 8u);
  const Node& db = got->at(0).prop("summary")->val;
  EXPECT_EQ(db.type, "VirtualMachineSummary");
  EXPECT_EQ(text_at(db, "config.name"), "db [old]");
  EXPECT_EQ(text_at(db, "config.template"), "false");
  EXPECT_EQ(text_at(db, "config.vmPathName"), "[SAN.Vol-01] db [old]/db [old].vmx");
  EXPECT_EQ(text_at(db, "config.memorySizeMB"), "8192");
  // Character references arrive decoded: the annotation holds real line feeds.
  EXPECT_EQ(text_at(db, "config.annotation"),
            "Owner: DBA team\n[legacy] keep until 2025\nnotes [a] [b]");
  EXPECT_EQ(text_at(db, "config.product"), "<absent>");
  const Node* host = db.path("runtime.host");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->ref_type, "HostSystem");
  EXPECT_EQ(host->text, "host-17");
  EXPECT_EQ(db.path("runtime")->text, "");  // not a leaf

  const ObjectContent& orphan = got->at(5);
  EXPECT_EQ(orphan.obj.value, "vm-54");
  EXPECT_EQ(orphan.prop("summary")->val.path("runtime.host"), nullptr);
  EXPECT_EQ(text_at(orphan.prop("summary")->val, "runtime.powerState"), "poweredOn");
}

// Only the parts of each value a caller names are kept; the rest of the answer still counts.
TEST_P(Decode, KeptPathsOnly) {
  PropertyFilterSpec spec;
  spec.kept_paths = {"config.name", "runtime", "config.annotation", "runtime.host", "nowhere.x"};
  auto got = objects(wire_file("10-VirtualMachine-summary.res.xml"), spec);
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 8u);
  const ObjectContent& db = got->at(0);
  EXPECT_EQ(db.obj.value, "vm-42");
  const Node& val = db.prop("summary")->val;
  EXPECT_EQ(val.type, "VirtualMachineSummary");
  ASSERT_EQ(val.children.size(), 2u);
  EXPECT_EQ(val.text, "");
  const Node& config = val.children[1];
  ASSERT_EQ(config.children.size(), 2u);
  EXPECT_EQ(text_at(val, "config.name"), "db [old]");
  EXPECT_EQ(text_at(config, "annotation"),
            "Owner: DBA team\n[legacy] keep until 2025\nnotes [a] [b]");
  EXPECT_EQ(text_at(val, "runtime.powerState"), "poweredOn");  // all of runtime
  EXPECT_EQ(val.path("runtime.host")->ref_type, "HostSystem");
  EXPECT_EQ(val.child("guest"), nullptr);

  // A value without elements is kept as it is.
  spec.kept_paths = {"x"};
  auto names = objects(wire_file("13-ManagedEntity-name-mixed.res.xml"), spec);
  ASSERT_TRUE(names) << names.error().text;
  ASSERT_FALSE(names->empty());
  EXPECT_FALSE(names->at(0).prop("name")->val.text.empty());
}

TEST_P(Decode, HostSummaries) {
  auto got = objects(wire_file("11-HostSystem-summary.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  struct Case {
    const char* host;
    const char* name;
    const char* threads;
  } cases[] = {
      {"host-17", "esx01.Lab.local", "48"},
      {"host-24", "esx02.Lab.local", "16"},
      {"host-32", "standalone-ESX.lab.local", "2"},
      {"host-74", "eu-esx1", "2"},
  };
  ASSERT_EQ(got->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const ObjectContent& o = (*got)[i];
    EXPECT_EQ(o.obj, (Mor{"HostSystem", cases[i].host}));
    const Node& summary = o.prop("summary")->val;
    EXPECT_EQ(summary.type, "HostListSummary");
    EXPECT_EQ(text_at(summary, "config.name"), cases[i].name);
    EXPECT_EQ(text_at(summary, "hardware.numCpuThreads"), cases[i].threads);
  }
}

TEST_P(Decode, ClusterConfiguration) {
  auto got = objects(wire_file("12-Cluster-name-configuration.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 2u);
  const ObjectContent& prod = got->at(0);
  EXPECT_EQ(prod.prop("name")->val.text, "Prod [A]");
  const Node& config = prod.prop("configuration")->val;
  EXPECT_EQ(config.type, "ClusterConfigInfo");
  std::vector<std::string> keys;
  for (const Node& c : config.children) {
    if (c.name != "dasVmConfig") continue;
    const Node* key = c.child("key");
    ASSERT_NE(key, nullptr);
    keys.push_back(key->ref_type + ":" + key->text);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"VirtualMachine:vm-42", "VirtualMachine:vm-44"}));
  EXPECT_EQ(text_at(config, "dasConfig.defaultVmSettings.restartPriority"), "medium");

  const Node& eu = got->at(1).prop("configuration")->val;
  EXPECT_EQ(eu.child("dasVmConfig"), nullptr);
  EXPECT_EQ(got->at(1).prop("name")->val.text, "eu-cl1");
}

TEST_P(Decode, PerfCounterCatalogue) {
  auto got = objects(wire_file("05-PerformanceManager-all.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 1u);
  const ObjectContent& pm = got->at(0);
  EXPECT_EQ(pm.obj, kPerfManager);
  EXPECT_EQ(pm.propSet.size(), 3u);
  EXPECT_EQ(pm.prop("description")->val.type, "PerformanceDescription");
  const Node& counters = pm.prop("perfCounter")->val;
  EXPECT_EQ(counters.type, "ArrayOfPerfCounterInfo");
  ASSERT_EQ(counters.children.size(), 560u);
  struct Case {
    size_t index;
    const char* key;
    const char* group;
    const char* name;
    const char* rollup;
  } cases[] = {
      {1, "2", "cpu", "usage", "average"},
      {559, "571", "pmem", "available.reservation", "latest"},
  };
  for (const Case& c : cases) {
    const Node& info = counters.children[c.index];
    EXPECT_EQ(info.name, "PerfCounterInfo");
    EXPECT_EQ(text_at(info, "key"), c.key);
    EXPECT_EQ(text_at(info, "groupInfo.key"), c.group);
    EXPECT_EQ(text_at(info, "nameInfo.key"), c.name);
    EXPECT_EQ(text_at(info, "rollupType"), c.rollup);
  }
}

TEST_P(Decode, MissingSet) {
  auto got = objects(wire_file("missing-set.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ(got->at(0).prop("name")->val.text, "db [old]");
  const ObjectContent& denied = got->at(1);
  EXPECT_EQ(denied.obj, (Mor{"VirtualMachine", "vm-44"}));
  EXPECT_TRUE(denied.propSet.empty());
  ASSERT_EQ(denied.missingSet.size(), 2u);
  EXPECT_EQ(denied.missingSet[0].path, "name");
  EXPECT_EQ(denied.missingSet[0].fault, "Permission to perform this operation was denied.");
  EXPECT_EQ(denied.missingSet[1].path, "summary");
  EXPECT_EQ(denied.missingSet[1].fault, "NotAuthenticated");
}

// The simulator's own prefix for the instance namespace, and any other, read the same.
TEST_P(Decode, TypeAttributeByNamespaceNotPrefix) {
  std::string original = wire_file("12-Cluster-name-configuration.res.xml");
  auto with_prefix = [&](const std::string& prefix) {
    std::string s = original;
    for (std::string from : {"xmlns:xsi=", "xsi:type="}) {
      std::string to = from;
      to.replace(to.find("xsi"), 3, prefix);
      for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
      }
    }
    return s;
  };
  auto expected = objects(original);
  ASSERT_TRUE(expected);
  for (std::string prefix : {"XMLSchema-instance", "q1"}) {
    std::string body = with_prefix(prefix);
    ASSERT_EQ(body.find("xsi"), std::string::npos);
    auto got = objects(body);
    ASSERT_TRUE(got) << got.error().text;
    ASSERT_EQ(got->size(), expected->size());
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ(got->at(i).prop("configuration")->val.type, "ClusterConfigInfo") << prefix;
      EXPECT_EQ(got->at(i).prop("name")->val.type, "string") << prefix;
    }
  }
  // A "type" attribute in some other namespace is not the instance type.
  std::string other = original;
  other.replace(other.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
                std::string_view("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"").size(),
                "xmlns:xsi=\"urn:other\"");
  auto got = objects(other);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->at(0).prop("configuration")->val.type, "");
}

TEST_P(Decode, QueryPerfInstances) {
  auto got = metrics(wire_file("21-QueryPerf-instance-star.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 1u);
  const PerfEntityMetric& m = got->at(0);
  EXPECT_EQ(m.entity, (Mor{"VirtualMachine", "vm-42"}));
  ASSERT_EQ(m.value.size(), 16u);
  struct Case {
    size_t index;
    int32_t counter;
    const char* instance;
    std::vector<int64_t> samples;
  } cases[] = {
      {0, 2, "0", {-1, 95404, 23615, 51826}},
      {4, 2, "", {54110, 60366, 88577, 3944}},
      {5, 143, "vmnic0", {11211, 75239, 47028, 31661}},
      {11, 125, "mpx.vmhba1:C0:T0:L0", {38965, 64717, 36506, 8295}},
      {15, 24, "", {90956, -1, 55139, 83350}},
  };
  for (const Case& c : cases) {
    const PerfMetricIntSeries& s = m.value[c.index];
    EXPECT_EQ(s.id.counterId, c.counter) << c.index;
    EXPECT_EQ(s.id.instance, c.instance) << c.index;
    EXPECT_EQ(s.value, c.samples) << c.index;
  }
}

TEST_P(Decode, QueryPerfSeveralEntitiesSkippingOtherFormats) {
  auto got = metrics(wire_file("query-perf-mixed.res.xml"));
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 3u);
  const PerfEntityMetric& host = got->at(0);
  EXPECT_EQ(host.entity, (Mor{"HostSystem", "host-17"}));
  ASSERT_EQ(host.value.size(), 2u);
  EXPECT_EQ(host.value[0].id.instance, "vmnic0");
  EXPECT_EQ(host.value[0].value, (std::vector<int64_t>{INT64_MAX, INT64_MIN}));
  EXPECT_EQ(host.value[1].id.counterId, INT32_MAX);
  EXPECT_EQ(host.value[1].value, (std::vector<int64_t>{7}));
  // The second entity starts clean although its storage is reused.
  const PerfEntityMetric& vm = got->at(1);
  EXPECT_EQ(vm.entity, (Mor{"VirtualMachine", "vm-42"}));
  ASSERT_EQ(vm.value.size(), 1u);
  EXPECT_EQ(vm.value[0].id.counterId, 24);
  EXPECT_EQ(vm.value[0].id.instance, "");
  EXPECT_TRUE(vm.value[0].value.empty());
  EXPECT_EQ(got->at(2).entity, (Mor{"VirtualMachine", "vm-44"}));
  EXPECT_TRUE(got->at(2).value.empty());
}

// Samples are read on a shorter path when they are plain; any other form of the same element
// reads the same.
TEST_P(Decode, QueryPerfSamplesInEveryForm) {
  auto got = metrics(
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
      "<QueryPerfResponse xmlns=\"urn:vim25\" xmlns:v=\"urn:vim25\"><returnval>"
      "<entity type=\"VirtualMachine\">vm-1</entity><value>"
      "<value>1</value><value xsi:type=\"xsd:long\">2</value><v:value>3</v:value>"
      "<value>4</value><value>5<!-- a comment --></value><value><![CDATA[6]]></value>"
      "<id><counterId>2</counterId><instance></instance></id><value>7</value>"
      "</value><value><id><counterId>6</counterId><instance/></id><value>8</value></value>"
      "</returnval></QueryPerfResponse></soapenv:Body></soapenv:Envelope>");
  ASSERT_TRUE(got) << got.error().text;
  ASSERT_EQ(got->size(), 1u);
  ASSERT_EQ(got->at(0).value.size(), 2u);
  EXPECT_EQ(got->at(0).value[0].id.counterId, 2);
  EXPECT_EQ(got->at(0).value[0].value, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(got->at(0).value[1].id.counterId, 6);
  EXPECT_EQ(got->at(0).value[1].value, (std::vector<int64_t>{8}));
}

}  // namespace
}  // namespace vim
