// Any bytes as the answer of every request the collector makes: decoding must end in a
// result or an error, never a crash, a hang or a leak. The first two bytes choose the HTTP
// status, the size of the pieces the body arrives in and whether only some paths are kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/fake_http.h"
#include "vim/soap_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  long status = data[0] % 2 == 0 ? 200 : 500;
  size_t piece = 1 + data[1] % 64;
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  auto http = std::make_unique<testsupport::FakeHttp>();
  http->answers.push_back({status, std::string(body), piece});
  http->repeat_last = true;
  vim::SoapClient client("https://vc.example/sdk", std::move(http));

  const vim::Mor pc{"PropertyCollector", "propertyCollector"};
  const vim::Mor perf{"PerformanceManager", "PerfMgr"};
  (void)client.RetrieveServiceContent();
  (void)client.Login({"SessionManager", "SessionManager"}, "user", "pass", "en_US");
  (void)client.CreateContainerView({"ViewManager", "ViewManager"}, {"Datacenter", "dc-1"},
                                   {"VirtualMachine"}, true);
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back({"VirtualMachine", false, {"summary"}});
  if (data[1] & 0x80) spec.kept_paths = {"config.name", "runtime", "dasVmConfig.key"};
  size_t nodes = 0;
  (void)client.RetrieveProperties(pc, spec, [&](vim::ObjectContent&& object) -> vim::Result<void> {
    for (const auto& prop : object.propSet) nodes += prop.val.children.size();
    return {};
  });
  int64_t total = 0;
  (void)client.QueryPerf(perf, {}, {},
                         [&](const vim::PerfEntityMetric& entity) {
                           for (const auto& series : entity.value)
                             for (int64_t v : series.value) total += v % 7;
                         },
                         {});
  return static_cast<int>(nodes + static_cast<size_t>(total)) * 0;
}
