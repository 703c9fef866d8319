#include <expat.h>
#include <gtest/gtest.h>

#include "support/fake_http.h"
#include "support/query_perf.h"
#include "support/request_sizes.h"
#include "support/wire_files.h"
#include "vim/requests.h"
#include "vim/soap_client.h"
#include "vim/xml_writer.h"

namespace vim {
namespace {

using testsupport::elements_in;
using testsupport::FakeHttp;
using testsupport::limit_for;
using testsupport::query_perf_request;
using testsupport::wire_file;

using std::chrono::sys_days;
using namespace std::chrono_literals;

const Mor kSessionManager{"SessionManager", "SessionManager"};
const Mor kPropertyCollector{"PropertyCollector", "propertyCollector"};
const Mor kPerfManager{"PerformanceManager", "PerfMgr"};

Time at(int h, int m, int s) {
  return sys_days{std::chrono::year{2026} / 12 / 20} + std::chrono::hours{h} +
         std::chrono::minutes{m} + std::chrono::seconds{s};
}

std::string body_of(const Result<std::string>& r) { return r ? *r : "error: " + r.error().text; }

// Every request shape against the captured bytes of the same request.
TEST(Requests, MatchTheWireSamples) {
  PropertyFilterSpec perf_all{{{"PerformanceManager", true, {}}}, {{kPerfManager, false}}, {}};
  PropertyFilterSpec one_name{
      {{"VirtualMachine", false, {"name"}}}, {{{"VirtualMachine", "vm-999999"}, false}}, {}};
  std::vector<PerfMetricId> star;
  for (int32_t id : {2, 143, 173, 125, 182, 24}) star.push_back({id, "*"});
  std::vector<PerfQuerySpec> star_specs{
      {{"VirtualMachine", "vm-42"}, at(20, 46, 20), at(20, 47, 20), star, 20}};
  std::vector<PerfQuerySpec> aggregate_specs{
      {{"VirtualMachine", "vm-42"}, at(20, 46, 20), at(20, 47, 20), {{2, ""}}, 20}};

  struct Case {
    const char* fixture;
    Result<std::string> body;
  } cases[] = {
      {"01-RetrieveServiceContent.req.xml", retrieve_service_content_request()},
      {"04-Login.req.xml",
       login_request(kSessionManager, "collector@vsphere.local", "S3cret!pw", "")},
      {"05-PerformanceManager-all.req.xml",
       retrieve_properties_request(kPropertyCollector, perf_all)},
      {"17-RetrieveProperties-unknown-object.req.xml",
       retrieve_properties_request(kPropertyCollector, one_name)},
      {"08-CreateContainerView.req.xml",
       create_container_view_request({"ViewManager", "ViewManager"}, {"Folder", "group-d1"},
                                     {"VirtualMachine", "HostSystem", "ClusterComputeResource"},
                                     true)},
      {"21-QueryPerf-instance-star.req.xml", query_perf_request(kPerfManager, star_specs)},
      {"25-QueryPerf-after-logout.req.xml", query_perf_request(kPerfManager, aggregate_specs)},
      {"24-Logout.req.xml", logout_request(kSessionManager)},
  };
  for (const Case& c : cases) EXPECT_EQ(body_of(c.body), wire_file(c.fixture)) << c.fixture;
}

constexpr std::string_view kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";

TEST(Requests, HostilePasswordTravelsIntact) {
  std::string expected = std::string(kHead) +
                         "<Login xmlns=\"urn:vim25\"><_this type=\"SessionManager\">SessionManager"
                         "</_this><userName>DOM\\us&amp;er</userName>"
                         "<password>&lt;/password&gt;]]&gt;&amp;amp;&quot;&apos;&#9;&#10;&#13;é"
                         "</password><locale>en_US</locale></Login>"
                         "</soapenv:Body></soapenv:Envelope>\n";
  EXPECT_EQ(body_of(login_request(kSessionManager, "DOM\\us&er", "</password>]]>&amp;\"'\t\n\ré",
                                  "en_US")),
            expected);
}

TEST(Requests, RetrievePropertiesWithSeveralSpecs) {
  PropertyFilterSpec spec{{{"HostSystem", false, {"summary", "name"}}},
                          {{{"HostSystem", "host-17"}, false}, {{"ContainerView", "v<1>"}, true}},
                          {}};
  std::string expected =
      std::string(kHead) +
      "<RetrieveProperties xmlns=\"urn:vim25\"><_this type=\"PropertyCollector\">"
      "propertyCollector</_this><specSet><propSet><type>HostSystem</type><pathSet>summary"
      "</pathSet><pathSet>name</pathSet></propSet><objectSet><obj type=\"HostSystem\">host-17"
      "</obj></objectSet><objectSet><obj type=\"ContainerView\">v&lt;1&gt;</obj><skip>true</skip>"
      "</objectSet></specSet></RetrieveProperties></soapenv:Body></soapenv:Envelope>\n";
  EXPECT_EQ(body_of(retrieve_properties_request(kPropertyCollector, spec)), expected);
}

TEST(Requests, QueryPerfOfSeveralEntitiesAndNoneAtAll) {
  std::vector<PerfQuerySpec> specs{
      {{"HostSystem", "host-17"}, at(0, 0, 0), at(23, 59, 59), {{-5, "a\"b"}, {7, ""}}, 20},
      {{"VirtualMachine", "vm-42"}, at(20, 47, 20), at(20, 47, 20), {}, 20}};
  std::string expected =
      std::string(kHead) +
      "<QueryPerf xmlns=\"urn:vim25\"><_this type=\"PerformanceManager\">PerfMgr</_this>"
      "<querySpec><entity type=\"HostSystem\">host-17</entity>"
      "<startTime>2026-12-20T00:00:00Z</startTime><endTime>2026-12-20T23:59:59Z</endTime>"
      "<metricId><counterId>-5</counterId><instance>a&quot;b</instance></metricId>"
      "<metricId><counterId>7</counterId><instance></instance></metricId>"
      "<intervalId>20</intervalId></querySpec>"
      "<querySpec><entity type=\"VirtualMachine\">vm-42</entity>"
      "<startTime>2026-12-20T20:47:20Z</startTime><endTime>2026-12-20T20:47:20Z</endTime>"
      "<intervalId>20</intervalId></querySpec>"
      "</QueryPerf></soapenv:Body></soapenv:Envelope>\n";
  EXPECT_EQ(body_of(query_perf_request(kPerfManager, specs)), expected);
  EXPECT_EQ(body_of(query_perf_request(kPerfManager, {})),
            std::string(kHead) +
                "<QueryPerf xmlns=\"urn:vim25\"><_this type=\"PerformanceManager\">PerfMgr"
                "</_this></QueryPerf></soapenv:Body></soapenv:Envelope>\n");
}

// The body a transfer would read from `source`, `capacity` bytes at a time.
std::string read_all(http::BodySource& source, size_t capacity) {
  std::string out;
  std::string buffer(capacity, '\0');
  while (size_t n = source.read(buffer.data(), capacity)) out.append(buffer, 0, n);
  return out;
}

// The body made while it is sent holds the same bytes, in whatever pieces it is read, and
// again after starting over part-way.
TEST(Requests, QueryPerfBodyGivesTheBytesOfTheWholeRequest) {
  std::vector<PerfQuerySpec> many;
  for (int i = 0; i < 300; ++i) {
    many.push_back({{"VirtualMachine", "vm-" + std::to_string(i)},
                    at(20, 46, 20),
                    at(20, 51, 20),
                    {{2, ""}, {143, "*"}, {125, "scsi0:" + std::to_string(i)}},
                    20});
  }
  const std::vector<PerfQuerySpec> cases[] = {
      {},
      {{{"HostSystem", "host-17"}, at(0, 0, 0), at(23, 59, 59), {{-5, "a\"b"}, {7, ""}}, 20}},
      many,
  };
  for (const auto& specs : cases) {
    const std::string whole = body_of(query_perf_request(kPerfManager, specs));
    for (size_t capacity : {size_t{1}, size_t{13}, size_t{65536}}) {
      SCOPED_TRACE(std::to_string(specs.size()) + " specs, read by " + std::to_string(capacity));
      auto parts = plan_query_perf(kPerfManager, specs, RequestLimits{});
      ASSERT_TRUE(parts);
      ASSERT_EQ(parts->size(), 1u);
      QueryPerfBody body(kPerfManager, parts->front());
      EXPECT_EQ(body.size(), whole.size());
      EXPECT_EQ(read_all(body, capacity), whole);
      char start[100];
      body.rewind();
      size_t n = body.read(start, sizeof start);
      EXPECT_EQ(std::string_view(start, n), std::string_view(whole).substr(0, n));
      ASSERT_TRUE(body.rewind());
      EXPECT_EQ(read_all(body, capacity), whole);
    }
  }
}

// Around the limits the specs go into as few requests as keep each within them less the
// margin: consecutive runs in order, each the request of its specs alone, its size told right.
TEST(Requests, QueryPerfIsSplitIntoAsFewRequestsAsTheLimitsAllow) {
  std::vector<PerfQuerySpec> specs;
  for (int i = 0; i < 40; ++i) {
    specs.push_back({{i % 5 == 0 ? "HostSystem" : "VirtualMachine", "vm-" + std::to_string(i * i)},
                     at(20, 46, 20),
                     at(20, 51, 20),
                     {{2, ""}, {143, "*"}},
                     20});
  }
  const std::string whole = body_of(query_perf_request(kPerfManager, specs));
  const uint64_t bytes = whole.size();
  const uint64_t elements = elements_in(whole);
  constexpr int64_t kNone = int64_t{1} << 40;
  struct Case {
    const char* name;
    RequestLimits limits;
    size_t parts;  // 0: more than one, as many as the greedy cut gives
  } cases[] = {
      {"default limits", {}, 1},
      {"elements just within", {limit_for(elements), kNone}, 1},
      {"elements just past", {limit_for(elements) - 20, kNone}, 2},
      {"elements far past", {limit_for(elements / 7), kNone}, 0},
      {"bytes just within", {kNone, limit_for(bytes)}, 1},
      {"bytes just past", {kNone, limit_for(bytes) - 20}, 2},
      {"bytes far past", {kNone, limit_for(bytes / 9)}, 0},
      {"both", {limit_for(elements / 3), limit_for(bytes / 5)}, 0},
      {"every spec alone", {1, 1}, specs.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = plan_query_perf(kPerfManager, specs, c.limits);
    ASSERT_TRUE(parts);
    if (c.parts != 0) {
      EXPECT_EQ(parts->size(), c.parts);
    } else {
      EXPECT_GT(parts->size(), 2u);
    }
    const uint64_t most_bytes = within_margin(c.limits.bytes);
    const uint64_t most_elements = within_margin(c.limits.elements);
    size_t next = 0;
    for (size_t i = 0; i < parts->size(); ++i) {
      const QueryPerfPart& part = (*parts)[i];
      ASSERT_EQ(part.specs.data(), specs.data() + next);
      next += part.specs.size();
      const std::vector<PerfQuerySpec> own(part.specs.begin(), part.specs.end());
      const std::string alone = body_of(query_perf_request(kPerfManager, own));
      QueryPerfBody body(kPerfManager, part);
      EXPECT_EQ(body.size(), alone.size());
      EXPECT_EQ(read_all(body, 4096), alone);
      EXPECT_EQ(part.elements, elements_in(alone));
      if (part.specs.size() > 1) {
        EXPECT_LE(part.bytes, most_bytes);
        EXPECT_LE(part.elements, most_elements);
      }
      if (i + 1 < parts->size()) {  // the next spec would not have fitted
        std::vector<PerfQuerySpec> more = own;
        more.push_back((*parts)[i + 1].specs.front());
        const std::string longer = body_of(query_perf_request(kPerfManager, more));
        EXPECT_TRUE(longer.size() > most_bytes || elements_in(longer) > most_elements);
      }
    }
    EXPECT_EQ(next, specs.size());
  }
  // No specs still make one request, as without limits.
  auto none = plan_query_perf(kPerfManager, {}, {1, 1});
  ASSERT_TRUE(none);
  ASSERT_EQ(none->size(), 1u);
  QueryPerfBody body(kPerfManager, none->front());
  EXPECT_EQ(read_all(body, 4096), body_of(query_perf_request(kPerfManager, {})));
}

TEST(SoapClient, QueryPerfSendsItsBodyWhileWritingItAndRefusesBadTexts) {
  auto http = std::make_unique<FakeHttp>();
  FakeHttp& fake = *http;
  SoapClient client("https://vc.example/sdk", std::move(http));
  std::vector<PerfQuerySpec> specs{
      {{"VirtualMachine", "vm-42"}, at(20, 46, 20), at(20, 47, 20), {{2, ""}}, 20}};
  fake.answers.push_back({200, wire_file("21-QueryPerf-instance-star.res.xml")});
  ASSERT_TRUE(client.QueryPerf(kPerfManager, specs, {}, [](const PerfEntityMetric&) {}, {}));
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(fake.requests[0].body, wire_file("25-QueryPerf-after-logout.req.xml"));

  specs[0].metricId = {{2, "bad\x01"}};
  Result<void> refused =
      client.QueryPerf(kPerfManager, specs, {}, [](const PerfEntityMetric&) {}, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text,
            "cannot send <instance>: its text holds a character that XML 1.0 cannot carry");
  EXPECT_EQ(fake.requests.size(), 1u);
}

// The text of every <password> element, as an XML parser reads the document.
std::vector<std::string> passwords_in(const std::string& doc) {
  struct State {
    bool in = false;
    std::vector<std::string> found;
  } state;
  XML_Parser p = XML_ParserCreateNS(nullptr, '|');
  XML_SetUserData(p, &state);
  XML_SetElementHandler(
      p,
      [](void* s, const XML_Char* name, const XML_Char**) {
        auto* st = static_cast<State*>(s);
        st->in = std::string_view(name) == "urn:vim25|password";
        if (st->in) st->found.emplace_back();
      },
      [](void* s, const XML_Char*) { static_cast<State*>(s)->in = false; });
  XML_SetCharacterDataHandler(p, [](void* s, const XML_Char* data, int length) {
    auto* st = static_cast<State*>(s);
    if (st->in) st->found.back().append(data, static_cast<size_t>(length));
  });
  bool parsed = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(p);
  if (!parsed) return {"not well-formed"};
  return state.found;
}

TEST(Requests, PasswordsSurviveAParser) {
  const char* passwords[] = {
      "<",
      "&",
      "]]>",
      "<![CDATA[x]]>",
      "&amp;",
      "a\r\nb\tc",
      " lead and trail ",
      "\"'",
      "",
      "p\xC3\xA4ss\xE2\x82\xAC\xF0\x9F\x94\x91",
  };
  for (std::string pw : passwords) {
    Result<std::string> body = login_request(kSessionManager, "u", pw, "en_US");
    ASSERT_TRUE(body) << pw;
    EXPECT_EQ(passwords_in(*body), std::vector<std::string>{pw}) << pw;
  }
}

// Texts that XML cannot carry fail before anything is sent, without showing the text.
TEST(Requests, TextsXmlCannotCarryAreRefused) {
  struct Case {
    std::string password;
    const char* error;
  } cases[] = {
      {std::string("pw\0rd", 5),
       "cannot send <password>: its text holds a character that XML 1.0 cannot carry"},
      {"pw\x01", "cannot send <password>: its text holds a character that XML 1.0 cannot carry"},
      {"pw\x1b[0m", "cannot send <password>: its text holds a character that XML 1.0 cannot carry"},
      {"\xEF\xBF\xBE",
       "cannot send <password>: its text holds a character that XML 1.0 cannot carry"},
      {"caf\xE9", "cannot send <password>: its text is not valid UTF-8"},
      {"\xC0\xAF", "cannot send <password>: its text is not valid UTF-8"},          // overlong
      {"\xED\xA0\x80", "cannot send <password>: its text is not valid UTF-8"},      // surrogate
      {"\xF4\x90\x80\x80", "cannot send <password>: its text is not valid UTF-8"},  // > U+10FFFF
      {"ab\xE2\x82", "cannot send <password>: its text is not valid UTF-8"},        // cut short
  };
  for (const Case& c : cases) {
    Result<std::string> r = login_request(kSessionManager, "user", c.password, "en_US");
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text, c.error);
  }
  Result<std::string> r = retrieve_properties_request(
      kPropertyCollector, {{}, {{{"Virtual\x02Machine", "vm-1"}, false}}, {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "cannot send the type of <obj>: its text holds a character that XML 1.0 cannot carry");
  Result<std::string> far =
      query_perf_request(kPerfManager, {{{"VirtualMachine", "vm-1"},
                                         sys_days{std::chrono::year{10000} / 1 / 1},
                                         at(0, 0, 0),
                                         {},
                                         20}});
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().text, "cannot send <startTime>: its year lies outside 0 to 9999");
}

TEST(Requests, AllowedCharactersPassUnchanged) {
  std::string out;
  std::string text = "\x7F\xC2\x80\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD plain";
  ASSERT_EQ(append_escaped(out, text), EscapeStatus::ok);
  EXPECT_EQ(out, text);
}

// What the client hands to the HTTP layer, and that nothing is sent for a refused text.
TEST(SoapClient, PostsToTheUrlWithSoapHeaders) {
  auto http = std::make_unique<FakeHttp>();
  FakeHttp& fake = *http;
  SoapClient client("https://vc.example:8443/sdk", std::move(http));
  fake.answers.push_back({200, wire_file("04-Login.res.xml")});
  ASSERT_TRUE(client.Login(kSessionManager, "collector@vsphere.local", "S3cret!pw", ""));
  ASSERT_EQ(fake.requests.size(), 1u);
  const http::Request& sent = fake.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://vc.example:8443/sdk");
  EXPECT_EQ(sent.body, wire_file("04-Login.req.xml"));
  std::vector<std::pair<std::string, std::string>> headers{
      {"SOAPAction", "\"urn:vim25/6.5\""}, {"Content-Type", "text/xml; charset=\"utf-8\""}};
  EXPECT_EQ(sent.headers, headers);
  EXPECT_TRUE(sent.basic_user.empty());

  Result<void> refused = client.Login(kSessionManager, "u", "\x01", "en_US");
  ASSERT_FALSE(refused);
  EXPECT_EQ(fake.requests.size(), 1u);

  client.CloseIdleConnections();
  EXPECT_EQ(fake.idle_closes, 1);
}

// A request of a QueryPerf that fails before any of its answer was read goes again as the retry
// says, with the same window; one that failed part-way does not.
TEST(SoapClient, QueryPerfSendsAFailedRequestAgainAsTheRetrySays) {
  const std::string gone = wire_file("17-RetrieveProperties-unknown-object.res.xml");
  const std::string answer = wire_file("21-QueryPerf-instance-star.res.xml");
  std::vector<PerfQuerySpec> specs;
  for (const char* vm : {"vm-1", "vm-2", "vm-3", "vm-4", "vm-5"}) {
    specs.push_back({{"VirtualMachine", vm}, at(20, 46, 20), at(20, 47, 20), {{2, ""}}, 20});
  }
  // Two requests, of four specs and of one; the second fails twice.
  const RequestLimits limits{.elements = 40, .bytes = 1 << 20};
  auto two_parts = plan_query_perf(kPerfManager, specs, limits);
  ASSERT_TRUE(two_parts);
  ASSERT_EQ(two_parts->size(), 2u);

  auto http = std::make_unique<FakeHttp>();
  FakeHttp& fake = *http;
  SoapClient client("https://vc.example/sdk", std::move(http));
  fake.answers = {{200, answer}, {500, gone}, {500, gone}, {200, answer}};
  std::vector<std::string> asked;  // the retry's calls: the specs' entities and the resends
  auto retry = [&](std::span<const PerfQuerySpec> failed, const Error& error,
                   int resends) -> Result<std::vector<PerfQuerySpec>> {
    std::string call = std::to_string(resends) + ":";
    for (const PerfQuerySpec& spec : failed) call += " " + spec.entity.value;
    asked.push_back(call + " " + error.gone_object.value);
    return std::vector<PerfQuerySpec>(failed.begin(), failed.end());
  };
  int delivered = 0;
  ASSERT_TRUE(client.QueryPerf(
      kPerfManager, specs, limits, [&](const PerfEntityMetric&) { ++delivered; }, retry));
  EXPECT_EQ(asked, (std::vector<std::string>{"0: vm-5 vm-999999", "1: vm-5 vm-999999"}));
  ASSERT_EQ(fake.requests.size(), 4u);
  EXPECT_EQ(fake.requests[3].body, fake.requests[1].body);  // the same window
  EXPECT_EQ(delivered, 2);

  // Nothing left to ask for: no request; the retry's error ends the query.
  fake.requests.clear();
  fake.answers = {{500, gone}};
  ASSERT_TRUE(client.QueryPerf(
      kPerfManager, {specs[0]}, {}, [](const PerfEntityMetric&) {},
      [](std::span<const PerfQuerySpec>, const Error&, int) {
        return Result<std::vector<PerfQuerySpec>>{};
      }));
  EXPECT_EQ(fake.requests.size(), 1u);
  fake.answers = {{500, gone}};
  Result<void> ended = client.QueryPerf(
      kPerfManager, {specs[0]}, {}, [](const PerfEntityMetric&) {},
      [](std::span<const PerfQuerySpec>, const Error&, int) -> Result<std::vector<PerfQuerySpec>> {
        return fail("ended");
      });
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().text, "ended");

  // Part of the answer read: the failure stands.
  fake.answers = {{200, answer.substr(0, answer.rfind("</returnval>") + 12)}};
  asked.clear();
  ASSERT_FALSE(client.QueryPerf(
      kPerfManager, {specs[0]}, {}, [](const PerfEntityMetric&) {}, retry));
  EXPECT_EQ(asked, std::vector<std::string>{});
}

}  // namespace
}  // namespace vim
