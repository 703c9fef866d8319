// Peak memory of the property decoder on a hostile answer: one object of 5 million tiny
// elements (40 MB). The decoder must stay within a small multiple of the answer it decodes;
// here it gives up at its bound for one object instead of building the whole tree.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>

#include "http/client.h"
#include "vim/soap_client.h"

namespace {

// Hands the answer over in the pieces libcurl would.
class CannedAnswer : public http::Client {
 public:
  explicit CannedAnswer(const std::string& body) : m_body(body) {}
  std::expected<http::Response, http::TransportError> perform(const http::Request&,
                                                              const http::HeadSink& head,
                                                              const http::BodySink& sink) override {
    http::Response response{200, "text/xml"};
    if (head) head(response);
    for (size_t at = 0; at < m_body.size(); at += kPiece) {
      if (!sink(std::string_view(m_body).substr(at, kPiece))) {
        return std::unexpected(http::TransportError{"aborted"});
      }
    }
    return response;
  }
  void close_idle_connections() override {}

 private:
  static constexpr size_t kPiece = 256 * 1024;
  const std::string& m_body;
};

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
  const double before = peak_mib();
  vim::SoapClient client("https://vc.example/sdk", std::make_unique<CannedAnswer>(answer));
  vim::Result<void> result =
      client.RetrieveProperties({"PropertyCollector", "propertyCollector"}, {},
                                [](vim::ObjectContent&&) -> vim::Result<void> { return {}; });
  const double growth = peak_mib() - before;
  const double answer_mib = static_cast<double>(answer.size()) / (1024.0 * 1024.0);
  std::printf("answer %.1f MiB, 5,000,000 elements: %s\n", answer_mib,
              result ? "decoded" : result.error().text.c_str());
  std::printf("decoder peak RSS growth %.1f MiB = %.1f x the answer (target at most 4 x): %s\n",
              growth, growth / answer_mib, growth <= 4 * answer_mib ? "PASS" : "FAIL");
  return growth <= 4 * answer_mib ? 0 : 1;
}
