#include "support/fake_vcenter.h"

#include <algorithm>

namespace testsupport {
namespace {

std::string key(const vim::Mor& m) { return vim::to_string(m); }

std::string join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back(sep);
    out += parts[i];
  }
  return out;
}

// "VirtualMachine[summary] VirtualMachine:vm-1 VirtualMachine:vm-2" or "Folder(all) Folder:f".
std::string describe(const vim::PropertyFilterSpec& spec) {
  std::string out;
  for (const vim::PropertySpec& p : spec.propSet) {
    out += p.type;
    if (p.all) out += "(all)";
    if (!p.all || !p.pathSet.empty()) out += "[" + join(p.pathSet, ',') + "]";
  }
  for (const vim::ObjectSpec& o : spec.objectSet) {
    out += " " + key(o.obj);
    if (o.skip) out += "(skip)";
  }
  return out;
}

const char kGone[] = "The object has already been deleted or has not been completely created";

class FakeClient : public vim::Client {
 public:
  explicit FakeClient(FakeVCenter& server) : m_server(server) {}
  ~FakeClient() override { m_server.requests.push_back("~Client"); }

  vim::Result<vim::ServiceContent> RetrieveServiceContent() override {
    if (auto e = sent("RetrieveServiceContent")) return std::unexpected(*e);
    return m_server.content;
  }
  vim::Result<void> Login(const vim::Mor& sm, std::string_view user, std::string_view password,
                          std::string_view locale) override {
    if (auto e = sent("Login " + key(sm) + " user=" + std::string(user) +
                      " password=" + std::string(password) + " locale=" + std::string(locale))) {
      return std::unexpected(*e);
    }
    return {};
  }
  vim::Result<void> Logout(const vim::Mor& sm) override {
    ++m_server.logouts;
    if (m_server.events != nullptr) m_server.events->push_back("Logout");
    if (auto e = sent("Logout " + key(sm))) return std::unexpected(*e);
    return {};
  }
  vim::Result<void> RetrieveProperties(const vim::Mor& pc, const vim::PropertyFilterSpec& spec,
                                       const vim::ObjectSink& sink) override {
    if (auto e = sent("RetrieveProperties " + describe(spec))) return std::unexpected(*e);
    if (pc != m_server.content.propertyCollector) {
      return vim::fail("not the property collector: " + key(pc));
    }
    std::vector<vim::ObjectContent> answer;
    for (const vim::ObjectSpec& o : spec.objectSet) {
      auto it = m_server.objects.find(key(o.obj));
      if (it == m_server.objects.end()) return vim::fail(kGone);
      if (m_server.unlisted.contains(it->first)) continue;
      answer.push_back(select(it->second, spec.propSet.front()));
    }
    for (vim::ObjectContent& object : answer) {
      if (auto r = sink(std::move(object)); !r) return r;
    }
    return {};
  }
  vim::Result<vim::Mor> CreateContainerView(const vim::Mor& vm, const vim::Mor& container,
                                            const std::vector<std::string>& types,
                                            bool recursive) override {
    if (auto e = sent("CreateContainerView " + key(vm) + " " + key(container) + " [" +
                      join(types, ',') + "]" + (recursive ? " recursive" : ""))) {
      return std::unexpected(*e);
    }
    auto members = m_server.datacenters.find(key(container));
    if (vm != m_server.content.viewManager || members == m_server.datacenters.end()) {
      return vim::fail(kGone);
    }
    vim::Mor view{"ContainerView", "view-" + std::to_string(++m_server.views_made)};
    std::vector<vim::Node> listed;
    for (const vim::Mor& m : members->second) {
      if (std::find(types.begin(), types.end(), m.type) != types.end()) {
        listed.push_back(ref("ManagedObjectReference", m));
      }
    }
    m_server.set_property(view, "view",
                          record("val", std::move(listed), "ArrayOfManagedObjectReference"));
    return view;
  }
  vim::Result<std::vector<vim::OptionValue>> QueryOptions(const vim::Mor& om,
                                                          std::string_view name) override {
    if (auto e = sent("QueryOptions " + key(om) + " " + std::string(name))) {
      return std::unexpected(*e);
    }
    auto option = m_server.options.find(std::string(name));
    if (om != m_server.content.setting || option == m_server.options.end()) {
      vim::Error invalid("A specified parameter was not correct: name");
      invalid.fault = "InvalidName";
      return std::unexpected(invalid);
    }
    return std::vector<vim::OptionValue>{{option->first, option->second}};
  }
  vim::Result<void> QueryPerf(const vim::Mor& pm, const std::vector<vim::PerfQuerySpec>& specs,
                              const vim::RequestLimits&, const vim::PerfSink& sink,
                              const vim::PerfRetry&) override {
    ++m_server.query_perf_calls;
    if (m_server.events != nullptr) m_server.events->push_back("QueryPerf");
    m_server.perf_specs = specs;
    if (auto e = sent("QueryPerf " + key(pm))) return std::unexpected(*e);
    if (pm != m_server.content.perfManager) {
      return vim::fail("not the performance manager: " + key(pm));
    }
    for (const vim::PerfEntityMetric& result : m_server.perf_results) sink(result);
    if (m_server.perf_failure) return std::unexpected(*m_server.perf_failure);
    return {};
  }
  void CloseIdleConnections() override { m_server.requests.push_back("CloseIdleConnections"); }

 private:
  std::optional<vim::Error> sent(std::string request) {
    m_server.requests.push_back(request);
    for (const auto& [prefix, error] : m_server.failures) {
      if (request.starts_with(prefix)) return error;
    }
    return std::nullopt;
  }

  static vim::ObjectContent select(const vim::ObjectContent& object, const vim::PropertySpec& p) {
    if (p.all) return object;
    vim::ObjectContent out;
    out.obj = object.obj;
    for (const std::string& path : p.pathSet) {
      if (const vim::DynamicProperty* prop = object.prop(path)) out.propSet.push_back(*prop);
      for (const vim::MissingProperty& m : object.missingSet) {
        if (m.path == path) out.missingSet.push_back(m);
      }
    }
    return out;
  }

  FakeVCenter& m_server;
};

}  // namespace

FakeVCenter::FakeVCenter() {
  content.rootFolder = folder("group-d1");
  content.propertyCollector = {"PropertyCollector", "propertyCollector"};
  content.viewManager = {"ViewManager", "ViewManager"};
  content.sessionManager = {"SessionManager", "SessionManager"};
  content.perfManager = {"PerformanceManager", "PerfMgr"};
  content.customFieldsManager = {"CustomFieldsManager", "CustomFieldsManager"};
  content.setting = {"OptionManager", "VpxSettings"};
  set_property(content.viewManager, "viewList", record("val", {}, "ArrayOfManagedObjectReference"));
  set_root({});
}

vcenter::ClientFactory FakeVCenter::factory() {
  return [this](const std::string& url) -> std::unique_ptr<vim::Client> {
    urls.push_back(url);
    if (make_no_client) return nullptr;
    return client();
  };
}
std::unique_ptr<vim::Client> FakeVCenter::client() { return std::make_unique<FakeClient>(*this); }
vcenter::Session FakeVCenter::session() { return vcenter::Session(client(), content); }

void FakeVCenter::set_property(const vim::Mor& m, std::string name, vim::Node val) {
  vim::ObjectContent& object = objects[key(m)];
  object.obj = m;
  val.name = "val";
  for (vim::DynamicProperty& p : object.propSet) {
    if (p.name == name) {
      p.val = std::move(val);
      return;
    }
  }
  object.propSet.push_back(vim::DynamicProperty{std::move(name), std::move(val)});
}

void FakeVCenter::set_missing(const vim::Mor& m, std::string path, std::string fault) {
  objects[key(m)].missingSet.push_back(vim::MissingProperty{std::move(path), std::move(fault)});
}

void FakeVCenter::set_root(std::vector<vim::Mor> children) {
  std::vector<vim::Node> listed;
  for (const vim::Mor& c : children) listed.push_back(ref("ManagedObjectReference", c));
  set_property(content.rootFolder, "name", leaf("val", "Datacenters"));
  set_property(content.rootFolder, "childEntity",
               record("val", std::move(listed), "ArrayOfManagedObjectReference"));
}

void FakeVCenter::add_datacenter(const vim::Mor& dc, std::vector<vim::Mor> members) {
  datacenters[key(dc)] = std::move(members);
  set_property(dc, "name", leaf("val", dc.value));
}

void FakeVCenter::add_vm(const std::string& id, const std::string& name, const std::string& path,
                         std::optional<vim::Mor> runtime_host, const std::string& annotation) {
  std::vector<vim::Node> runtime;
  if (runtime_host) runtime.push_back(ref("host", *runtime_host));
  runtime.push_back(leaf("powerState", "poweredOn"));
  std::vector<vim::Node> config = {leaf("name", name),       leaf("template", "false"),
                                   leaf("vmPathName", path), leaf("memorySizeMB", "32"),
                                   leaf("numCpu", "1"),      leaf("uuid", "u-" + id)};
  if (!annotation.empty()) config.push_back(leaf("annotation", annotation));
  set_property(vm(id), "summary",
               record("val",
                      {ref("vm", vm(id)), record("runtime", std::move(runtime)),
                       record("config", std::move(config))},
                      "VirtualMachineSummary"));
  set_property(vm(id), "name", leaf("val", name));
}

void FakeVCenter::add_host(const std::string& id, const std::string& name,
                           std::optional<std::string> threads) {
  std::vector<vim::Node> summary = {ref("host", host(id))};
  if (threads) {
    summary.push_back(
        record("hardware", {leaf("numCpuCores", "2"), leaf("numCpuThreads", *threads)}));
  }
  summary.push_back(record("config", {leaf("name", name), leaf("port", "443")}));
  set_property(host(id), "summary", record("val", std::move(summary), "HostListSummary"));
  set_property(host(id), "name", leaf("val", name));
}

void FakeVCenter::add_cluster(const std::string& id, const std::string& name,
                              const std::vector<vim::Mor>& das_vms) {
  std::vector<vim::Node> config = {record("dasConfig", {leaf("enabled", "true")})};
  for (const vim::Mor& m : das_vms) {
    config.push_back(record("dasVmConfig", {ref("key", m), leaf("restartPriority", "high")}));
  }
  config.push_back(record("drsConfig", {leaf("enabled", "true")}));
  set_property(cluster(id), "name", leaf("val", name));
  set_property(cluster(id), "configuration", record("val", std::move(config), "ClusterConfigInfo"));
}

void FakeVCenter::fail(std::string request_prefix, std::string text) {
  failures.emplace_back(std::move(request_prefix), vim::Error{std::move(text)});
}

}  // namespace testsupport
