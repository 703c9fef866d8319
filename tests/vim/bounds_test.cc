// What a hostile or broken vCenter may send cannot make the collector hold it: a fault text is
// cut, a single value past 1 MiB or an object past its decoded bound fails the request.
#include <gtest/gtest.h>

#include <new>

#include "support/fake_http.h"
#include "vim/soap_client.h"

namespace vim {
namespace {

using testsupport::Canned;
using testsupport::FakeHttp;

const Mor kSessionManager{"SessionManager", "SessionManager"};
const Mor kPerfManager{"PerformanceManager", "PerfMgr"};
const Mor kPropertyCollector{"PropertyCollector", "propertyCollector"};

std::string envelope(std::string_view body) {
  return "<?xml version=\"1.0\"?><soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>" +
         std::string(body) + "</soapenv:Body></soapenv:Envelope>";
}

std::string properties(std::string_view returnvals) {
  return envelope("<RetrievePropertiesResponse xmlns=\"urn:vim25\">" + std::string(returnvals) +
                  "</RetrievePropertiesResponse>");
}

class HostileAnswers : public testing::Test {
 protected:
  HostileAnswers() {
    auto http = std::make_unique<FakeHttp>();
    m_fake = http.get();
    m_client = std::make_unique<SoapClient>("https://vc.example/sdk", std::move(http));
  }

  Result<void> retrieve(std::string answer) {
    m_fake->answers.push_back(Canned{200, std::move(answer)});
    return m_client->RetrieveProperties(kPropertyCollector, {},
                                        [](ObjectContent&&) -> Result<void> { return {}; });
  }

  FakeHttp* m_fake;
  std::unique_ptr<SoapClient> m_client;
};

TEST_F(HostileAnswers, AFaultTextIsCutAtItsBound) {
  const std::string text(100 * 1024, 'x');
  m_fake->answers.push_back(Canned{
      500, envelope("<soapenv:Fault><faultstring>" + text + "</faultstring></soapenv:Fault>")});
  Result<void> got = m_client->Login(kSessionManager, "u", "p", "en_US");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, std::string(64 * 1024, 'x') + " [cut at 65536 bytes]");
}

TEST_F(HostileAnswers, ASingleValuePastOneMebibyteFailsTheRequest) {
  const std::string huge(1024 * 1024 + 1, 'n');
  const std::string at = "invalid answer from https://vc.example/sdk: ";
  struct Case {
    const char* what;
    std::string answer;
    std::string error;
  };
  const Case cases[] = {
      {"a name",
       properties("<returnval><obj type=\"VirtualMachine\">vm-1</obj><propSet><name>name</name>"
                  "<val>" +
                  huge + "</val></propSet></returnval>"),
       at + "a text value longer than 1048576 bytes"},
      {"a reference's type",
       properties("<returnval><obj type=\"" + huge + "\">vm-1</obj></returnval>"),
       at + "an attribute value longer than 1048576 bytes"},
      {"an element name", properties("<returnval><" + huge + huge + "/></returnval>"),
       at + "markup longer than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<void> got = retrieve(c.answer);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, c.error);
  }

  // The performance query's own reader hands long values to the general one, which refuses.
  m_fake->answers.push_back(Canned{
      200, envelope("<QueryPerfResponse xmlns=\"urn:vim25\"><returnval><entity "
                    "type=\"VirtualMachine\">vm-1</entity><value><id><counterId>6</counterId>"
                    "<instance>" +
                    huge +
                    "</instance></id><value>1</value></value></returnval>"
                    "</QueryPerfResponse>")});
  int delivered = 0;
  Result<void> got = m_client->QueryPerf(
      kPerfManager, {}, {}, [&delivered](const PerfEntityMetric&) { ++delivered; }, {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, at + "a text value longer than 1048576 bytes");
  EXPECT_EQ(delivered, 0);
}

TEST_F(HostileAnswers, AnObjectOfMillionsOfTinyElementsFailsAtItsDecodedBound) {
  std::string elements;
  for (int i = 0; i < 600000; ++i) elements += "<e>1</e>";
  Result<void> got =
      retrieve(properties("<returnval><obj type=\"VirtualMachine\">vm-1</obj><propSet><name>x"
                          "</name><val>" +
                          elements + "</val></propSet></returnval>"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text,
            "invalid answer from https://vc.example/sdk: an object takes more than 64 MiB decoded");
}

TEST_F(HostileAnswers, RunningOutOfMemoryWhileReadingSaysSo) {
  m_fake->answers.push_back(
      Canned{200, properties("<returnval><obj type=\"VirtualMachine\">vm-1</obj></returnval>")});
  Result<void> got = m_client->RetrieveProperties(
      kPropertyCollector, {}, [](ObjectContent&&) -> Result<void> { throw std::bad_alloc(); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "out of memory while reading the answer from https://vc.example/sdk");
}

}  // namespace
}  // namespace vim
