#include <gtest/gtest.h>

#include "support/fake_http.h"
#include "support/wire_files.h"
#include "vim/answer_shape.h"
#include "vim/soap_client.h"

namespace vim {
namespace {

using testsupport::Canned;
using testsupport::FakeHttp;
using testsupport::wire_file;

const Mor kPerfManager{"PerformanceManager", "PerfMgr"};
const Mor kPropertyCollector{"PropertyCollector", "propertyCollector"};

constexpr std::string_view kOpen =
    "<?xml version=\"1.0\"?><soapenv:Envelope "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>";
constexpr std::string_view kClose = "</soapenv:Body></soapenv:Envelope>";

std::string envelope(std::string_view body) {
  return std::string(kOpen) + std::string(body) + std::string(kClose);
}

std::string perf_answer(std::string_view returnvals) {
  return envelope("<QueryPerfResponse xmlns=\"urn:vim25\">" + std::string(returnvals) +
                  "</QueryPerfResponse>");
}

std::string series(std::string_view counter, std::string_view sample) {
  return "<returnval><entity type=\"VirtualMachine\">vm-1</entity><value><id><counterId>" +
         std::string(counter) + "</counterId><instance></instance></id><value>" +
         std::string(sample) + "</value></value></returnval>";
}

class Answers : public testing::TestWithParam<size_t> {
 protected:
  Answers() {
    auto http = std::make_unique<FakeHttp>();
    m_fake = http.get();
    m_client = std::make_unique<SoapClient>("https://vc.example/sdk", std::move(http));
  }

  Result<void> query_perf(Canned canned, int* delivered = nullptr) {
    canned.chunk = GetParam();
    m_fake->answers.push_back(std::move(canned));
    return m_client->QueryPerf(kPerfManager, {}, {},
                               [&](const PerfEntityMetric&) {
                                 if (delivered) ++*delivered;
                               },
                               {});
  }

  FakeHttp* m_fake;
  std::unique_ptr<SoapClient> m_client;
};

INSTANTIATE_TEST_SUITE_P(Chunks, Answers, testing::Values(1, 7, 65536));

TEST_P(Answers, BecomeTheRightError) {
  std::string perf = wire_file("21-QueryPerf-instance-star.res.xml");
  std::string half = perf.substr(0, perf.size() / 2);
  std::string many_empty;  // elements past a refusal's bound
  while (many_empty.size() <= answer_shape::kMaxRefusalBytes) many_empty += "<a/>";
  struct Case {
    const char* what;
    Canned canned;
    std::string text;
  } cases[] = {
      {"fault with HTTP 500",
       {500, wire_file("25-QueryPerf-after-logout.res.xml")},
       "The session is not authenticated."},
      {"fault without faultstring",
       {500, envelope("<soapenv:Fault><faultcode>ServerFaultCode</faultcode><detail>"
                      "<X xmlns=\"urn:vim25\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\""
                      " i:type=\"vim:InvalidState\"/></detail></soapenv:Fault>")},
       "InvalidState"},
      {"fault followed by junk",
       {500, envelope("<soapenv:Fault><faultstring>gone</faultstring>"
                      "</soapenv:Fault>") +
                 "<junk>"},
       "gone"},
      {"HTML error page",
       {500, "<html><body><h1>Internal error<hr></body></html>"},
       "HTTP 500 Internal Server Error from https://vc.example/sdk"},
      // Read no further than a refusal's bound: the transfer would otherwise end only by its
      // own bounds, or never.
      {"a fault without end",
       {500, std::string(kOpen) + "<soapenv:Fault><faultcode>x</faultcode><detail>" + many_empty,
        65536, "Operation timed out"},
       "HTTP 500 Internal Server Error from https://vc.example/sdk"},
      {"well-formed but no fault",
       {503, envelope("")},
       "HTTP 503 Service Unavailable from https://vc.example/sdk"},
      {"unusual status, empty body", {599, ""}, "HTTP 599 from https://vc.example/sdk"},
      {"empty body", {200, ""}, "empty answer from https://vc.example/sdk"},
      {"not XML",
       {200, "hello"},
       "invalid XML answer from https://vc.example/sdk: syntax error at line 1"},
      {"mismatched tags",
       {200, envelope("\n<QueryPerfResponse>\n<b></QueryPerfResponse>")},
       "invalid XML answer from https://vc.example/sdk: mismatched tag at line 3"},
      {"truncated",
       {200, half},
       "truncated answer from https://vc.example/sdk (it ends at line 2)"},
      {"not an envelope",
       {200, "<Envelope/>"},
       "invalid answer from https://vc.example/sdk: <Envelope> is not a SOAP envelope"},
      {"envelope in another namespace",
       {200, "<Envelope xmlns=\"urn:other\"/>"},
       "invalid answer from https://vc.example/sdk: <Envelope> is not a SOAP envelope"},
      {"response in another namespace",
       {200, envelope("<QueryPerfResponse xmlns=\"urn:other\"/>")},
       "invalid answer from https://vc.example/sdk: its SOAP body has no <QueryPerfResponse>"},
      {"element prefix bound nowhere",
       {200, envelope("<v:QueryPerfResponse/>")},
       "invalid XML answer from https://vc.example/sdk: unbound prefix at line 1"},
      {"prefix bound by a sibling only",
       {200, envelope("<v:Note xmlns:v=\"urn:vim25\"/>\n<v:QueryPerfResponse/>")},
       "invalid XML answer from https://vc.example/sdk: unbound prefix at line 2"},
      {"attribute prefix bound nowhere",
       {200, perf_answer("<value q:type=\"PerfMetricIntSeries\"/>")},
       "invalid XML answer from https://vc.example/sdk: unbound prefix at line 1"},
      {"another response",
       {200, wire_file("24-Logout.res.xml")},
       "invalid answer from https://vc.example/sdk: its SOAP body has no <QueryPerfResponse>"},
      {"junk sample",
       {200, perf_answer(series("2", "12x"))},
       "invalid answer from https://vc.example/sdk: not an integer in <value>: \"12x\""},
      {"empty sample",
       {200, perf_answer(series("2", ""))},
       "invalid answer from https://vc.example/sdk: not an integer in <value>: \"\""},
      {"sample too big",
       {200, perf_answer(series("2", "9223372036854775808"))},
       "invalid answer from https://vc.example/sdk: integer out of range in <value>: "
       "\"9223372036854775808\""},
      {"counter too big",
       {200, perf_answer(series("2147483648", "1"))},
       "invalid answer from https://vc.example/sdk: integer out of range in <counterId>: "
       "\"2147483648\""},
      {"sign games",
       {200, perf_answer(series("2", "+-1"))},
       "invalid answer from https://vc.example/sdk: not an integer in <value>: \"+-1\""},
      // Numbers are read as XSD reads them: blanks only around them, one sign before them.
      {"sample broken by a blank",
       {200, perf_answer(series("2", " 7 7 "))},
       "invalid answer from https://vc.example/sdk: not an integer in <value>: \" 7 7 \""},
      {"blank after the sign",
       {200, perf_answer(series("2", "+ 7"))},
       "invalid answer from https://vc.example/sdk: not an integer in <value>: \"+ 7\""},
      {"counter of a sign alone",
       {200, perf_answer(series(" - ", "7"))},
       "invalid answer from https://vc.example/sdk: not an integer in <counterId>: \" - \""},
      {"element inside a sample",
       {200, perf_answer(series("2", "1<b>2</b>"))},
       "invalid answer from https://vc.example/sdk: unexpected <b> inside a value of QueryPerf"},
      {"transport failure after part of the body",
       {200, half, 65536, "Connection reset by peer"},
       "Connection reset by peer"},
  };
  for (Case& c : cases) {
    Result<void> r = query_perf(c.canned);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text, c.text) << c.what;
  }
}

TEST_P(Answers, LoginFaults) {
  struct Case {
    const char* fixture;
    std::string text;
  } cases[] = {
      {"03-Login-bad-password.res.xml",
       "Cannot complete login due to an incorrect user name or password."},
      {"17-RetrieveProperties-unknown-object.res.xml",
       "The object has already been deleted or has not been completely created"},
  };
  for (const Case& c : cases) {
    m_fake->answers.push_back({500, wire_file(c.fixture), GetParam()});
    Result<void> r = m_client->Login({"SessionManager", "SessionManager"}, "u", "wrong", "en_US");
    ASSERT_FALSE(r) << c.fixture;
    EXPECT_EQ(r.error().text, c.text);
  }
}

// A ManagedObjectNotFound fault names the object that is gone: its first <obj>, in vim25's
// namespace. Nothing else names one.
TEST_P(Answers, ObjectNotFoundNamesTheObjectGone) {
  auto fault = [](std::string_view detail) {
    return envelope(
        "<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>gone</faultstring>"
        "<detail>" +
        std::string(detail) + "</detail></soapenv:Fault>");
  };
  struct Case {
    const char* what;
    std::string answer;
    Mor gone;
  } cases[] = {
      {"vCenter's fault",
       wire_file("17-RetrieveProperties-unknown-object.res.xml"),
       {"VirtualMachine", "vm-999999"}},
      {"the first of two objects, prefixed",
       fault("<v:ManagedObjectNotFoundFault xmlns:v=\"urn:vim25\" xmlns:xsi=\"http://www.w3.org/"
             "2001/XMLSchema-instance\" xsi:type=\"v:ManagedObjectNotFound\"><v:obj type=\"Host"
             "System\">host-1</v:obj><v:obj type=\"HostSystem\">host-2</v:obj>"
             "</v:ManagedObjectNotFoundFault>"),
       {"HostSystem", "host-1"}},
      {"no object", fault("<ManagedObjectNotFoundFault xmlns=\"urn:vim25\"/>"), {}},
      {"an object without its type",
       fault("<ManagedObjectNotFoundFault xmlns=\"urn:vim25\"><obj>vm-1</obj>"
             "</ManagedObjectNotFoundFault>"),
       {}},
      {"another namespace",
       fault("<ManagedObjectNotFoundFault><obj type=\"VirtualMachine\">vm-1</obj>"
             "</ManagedObjectNotFoundFault>"),
       {}},
      {"another fault",
       fault("<NotAuthenticatedFault xmlns=\"urn:vim25\"><obj type=\"VirtualMachine\">vm-1"
             "</obj></NotAuthenticatedFault>"),
       {}},
  };
  for (const Case& c : cases) {
    m_fake->answers.push_back({500, c.answer, GetParam()});
    Result<void> r = m_client->RetrieveProperties(kPropertyCollector, {},
                                                  [](ObjectContent&&) { return Result<void>{}; });
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().gone_object, c.gone) << c.what;
  }
}

// The fault's type is kept for callers that act on it (a QueryPerf refused for its size): the
// detail's xsi:type, else its element's name.
TEST_P(Answers, FaultTypeIsKept) {
  const std::string restricted =
      "This operation is restricted by the administrator - 'vpxd.stats.maxQueryMetrics'. "
      "Contact your system administrator.";
  struct Case {
    const char* what;
    std::string detail;
    std::string fault;
  } cases[] = {
      {"typed",
       "<RestrictedByAdministratorFault xmlns=\"urn:vim25\" xmlns:xsi=\"http://www.w3.org"
       "/2001/XMLSchema-instance\" xsi:type=\"RestrictedByAdministrator\"><details>"
       "vpxd.stats.maxQueryMetrics</details></RestrictedByAdministratorFault>",
       "RestrictedByAdministrator"},
      {"named only", "<InvalidName xmlns=\"urn:vim25\"/>", "InvalidName"},
      {"no detail", "", ""},
  };
  for (const Case& c : cases) {
    m_fake->answers.push_back(
        {500,
         envelope("<soapenv:Fault><faultcode>ServerFaultCode</faultcode><faultstring>" +
                  restricted + "</faultstring><detail>" + c.detail + "</detail></soapenv:Fault>"),
         GetParam()});
    Result<void> r = m_client->QueryPerf(kPerfManager, {}, {}, [](const PerfEntityMetric&) {}, {});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().fault, c.fault) << c.what;
    EXPECT_EQ(r.error().text, restricted) << c.what;
  }
}

TEST_P(Answers, MissingReturnval) {
  m_fake->answers.push_back(
      {200, envelope("<CreateContainerViewResponse xmlns=\"urn:vim25\"/>"), GetParam()});
  Result<Mor> view = m_client->CreateContainerView({"ViewManager", "ViewManager"}, {}, {}, true);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error().text, "invalid answer from https://vc.example/sdk: it has no <returnval>");

  m_fake->answers.push_back(
      {200, envelope("<RetrieveServiceContentResponse xmlns=\"urn:vim25\"/>"), GetParam()});
  Result<ServiceContent> sc = m_client->RetrieveServiceContent();
  ASSERT_FALSE(sc);
  EXPECT_EQ(sc.error().text, "invalid answer from https://vc.example/sdk: it has no <returnval>");
}

// A failure after some entities is a failure of the whole answer.
TEST_P(Answers, FailurePartWayFailsTheWholeAnswer) {
  std::string good = "<returnval><entity type=\"VirtualMachine\">vm-1</entity></returnval>";
  int delivered = 0;
  Result<void> r = query_perf({200, perf_answer(good + good + series("2", "x"))}, &delivered);
  ASSERT_FALSE(r);
  EXPECT_EQ(delivered, 2);
  EXPECT_TRUE(m_fake->aborted);  // the rest is not read
}

TEST_P(Answers, SinkErrorStopsRetrieveProperties) {
  m_fake->answers.push_back({200, wire_file("13-ManagedEntity-name-mixed.res.xml"), GetParam()});
  int seen = 0;
  Result<void> r = m_client->RetrieveProperties(kPropertyCollector, {}, [&](ObjectContent&& o) {
    ++seen;
    if (o.obj.value == "vm-48") return Result<void>(fail("no name for vm-48"));
    return Result<void>{};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "no name for vm-48");
  EXPECT_EQ(seen, 3);
  EXPECT_TRUE(m_fake->aborted);
}

// Hostile nesting ends in an error, not in deep recursion.
TEST_P(Answers, DeepNestingIsRefused) {
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  std::string body = envelope("<RetrievePropertiesResponse xmlns=\"urn:vim25\"><returnval>" + deep);
  m_fake->answers.push_back({200, body, GetParam() == 1 ? 4096 : GetParam()});
  Result<void> r = m_client->RetrieveProperties(kPropertyCollector, {},
                                                [](ObjectContent&&) { return Result<void>{}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "invalid answer from https://vc.example/sdk: elements nested deeper than 128");

  // Right at the limit is fine: six levels from the envelope down to <val>.
  std::string ok_deep, ok_close;
  for (int i = 0; i < answer_shape::kMaxDepth - 6; ++i) {
    ok_deep += "<a>";
    ok_close += "</a>";
  }
  m_fake->answers.push_back(
      {200,
       envelope("<RetrievePropertiesResponse xmlns=\"urn:vim25\"><returnval><propSet><val>" +
                ok_deep + "x" + ok_close +
                "</val></propSet></returnval></RetrievePropertiesResponse>"),
       GetParam()});
  int seen = 0;
  r = m_client->RetrieveProperties(kPropertyCollector, {}, [&](ObjectContent&& o) {
    ++seen;
    const Node* n = &o.propSet.at(0).val;
    while (!n->children.empty()) n = &n->children[0];
    EXPECT_EQ(n->text, "x");
    return Result<void>{};
  });
  EXPECT_TRUE(r) << r.error().text;
  EXPECT_EQ(seen, 1);
}

// Every prefix of a good answer fails cleanly; none is taken for the whole.
TEST(AnswersCut, EveryTruncationIsAnError) {
  std::string body = wire_file("21-QueryPerf-instance-star.res.xml");
  while (!body.empty() && (body.back() == '\n' || body.back() == ' ')) body.pop_back();
  auto http = std::make_unique<FakeHttp>();
  FakeHttp& fake = *http;
  SoapClient client("https://vc.example/sdk", std::move(http));
  for (size_t cut = 0; cut < body.size(); ++cut) {
    fake.answers.push_back({200, body.substr(0, cut)});
    Result<void> r = client.QueryPerf(kPerfManager, {}, {}, [](const PerfEntityMetric&) {}, {});
    ASSERT_FALSE(r) << cut;
  }
}

}  // namespace
}  // namespace vim
