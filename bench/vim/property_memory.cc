// Peak memory of the property decoder on a hostile answer: one object of 5 million tiny
// elements (40 MB). The decoder must stay within a small multiple of the answer it decodes;
// here it gives up at its bound for one object instead of building the whole tree.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/fake_http.h"
#include "vim/soap_client.h"

namespace {

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main() {
  std::string answer =
      "<?xml version=\"1.0\"?><soapenv:Envelope "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
      "<RetrievePropertiesResponse xmlns=\"urn:vim25\"><returnval><obj type=\"VirtualMachine\">"
      "vm-1</obj><propSet><name>x</name><val>";
  for (int i = 0; i < 5000000; ++i) answer += "<e>1</e>";
  answer +=
      "</val></propSet></returnval></RetrievePropertiesResponse></soapenv:Body>"
      "</soapenv:Envelope>";
  const double answer_mib = static_cast<double>(answer.size()) / (1024.0 * 1024.0);
  const double before = peak_mib();
  // Handed over in the pieces libcurl would; moved, not copied, so that only the decoder grows.
  auto http = std::make_unique<testsupport::FakeHttp>();
  http->answers.push_back({200, std::move(answer), 256 * 1024});
  vim::SoapClient client("https://vc.example/sdk", std::move(http));
  vim::Result<void> result =
      client.RetrieveProperties({"PropertyCollector", "propertyCollector"}, {},
                                [](vim::ObjectContent&&) -> vim::Result<void> { return {}; });
  const double growth = peak_mib() - before;
  std::printf("answer %.1f MiB, 5,000,000 elements: %s\n", answer_mib,
              result ? "decoded" : result.error().text.c_str());
  std::printf("decoder peak RSS growth %.1f MiB = %.1f x the answer (target at most 4 x): %s\n",
              growth, growth / answer_mib, growth <= 4 * answer_mib ? "PASS" : "FAIL");
  return growth <= 4 * answer_mib ? 0 : 1;
}
