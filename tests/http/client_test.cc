#include "http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/capture_server.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "support/scoped_env.h"

namespace http {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testsupport::Answer;
using testsupport::CaptureOptions;
using testsupport::CaptureServer;

std::unique_ptr<CaptureServer> start_server(std::vector<Answer> answers = {Answer{}}) {
  CaptureOptions options;
  options.answers = std::move(answers);
  auto server = CaptureServer::start(std::move(options));
  EXPECT_TRUE(server) << server.error();
  return server ? std::move(*server) : nullptr;
}

// Performs a request and keeps the body.
struct Fetched {
  std::expected<Response, std::string> result;
  std::string body;
};

Fetched fetch(Client& client, const Request& request) {
  Fetched fetched{Response{}, ""};
  fetched.result = client.perform(request, nullptr, [&fetched](std::string_view chunk) {
    fetched.body.append(chunk);
    return true;
  });
  return fetched;
}

Request make_request(std::string method, std::string url, std::string body = "",
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
  Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers = std::move(headers);
  return request;
}

Request get(const std::string& url) { return make_request("GET", url); }

TEST(CurlClient, SendsMethodHeadersBodyAndCredentialsAsGiven) {
  auto server = start_server();
  ASSERT_TRUE(server);
  const std::string url = server->url();
  struct Case {
    Request request;
    std::string request_line;
    std::vector<std::string> header_lines;  // must appear, each a whole line
    std::vector<std::string> absent;        // header names that must not appear
  };
  Request soap =
      make_request("POST", url + "/sdk", "<Envelope/>",
                   {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "urn:vim25/6.5"}});
  Request empty_type = make_request("POST", url + "/write?db=x", "m f=1i 1\n",
                                    {{"Content-Type", ""}, {"User-Agent", "A"}});
  Request with_user = make_request("POST", url + "/w");
  with_user.basic_user = "admin";
  with_user.basic_password = "p:ss word";
  Request big = make_request("POST", url + "/big", std::string(3 << 20, 'x'));
  Request put = make_request("PUT", url + "/put", "data");
  const Case cases[] = {
      {soap,
       "POST /sdk HTTP/1.1",
       {"Content-Type: text/xml; charset=utf-8", "SOAPAction: urn:vim25/6.5", "Content-Length: 11"},
       {"Authorization", "Expect"}},
      {empty_type, "POST /write?db=x HTTP/1.1", {"Content-Type:", "User-Agent: A"}, {}},
      {with_user,
       "POST /w HTTP/1.1",
       {"Authorization: Basic " + testsupport::base64("admin:p:ss word"), "Content-Length: 0"},
       {}},
      {big, "POST /big HTTP/1.1", {"Content-Length: 3145728"}, {"Expect"}},
      {get(url + "/x?a=1"), "GET /x?a=1 HTTP/1.1", {}, {"Content-Length", "Authorization"}},
      {put, "PUT /put HTTP/1.1", {"Content-Length: 4"}, {}},
  };
  auto client = make_curl_client({});
  for (const auto& c : cases) {
    auto fetched = fetch(*client, c.request);
    EXPECT_TRUE(fetched.result) << fetched.result.error();
  }
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    SCOPED_TRACE(cases[i].request_line);
    EXPECT_EQ(request.request_line, cases[i].request_line);
    for (const auto& line : cases[i].header_lines) {
      EXPECT_THAT(request.raw, HasSubstr("\r\n" + line + "\r\n"));
    }
    for (const auto& name : cases[i].absent) EXPECT_EQ(request.header(name), std::nullopt) << name;
    EXPECT_EQ(request.body, cases[i].request.body);
  }
  EXPECT_THAT(requests[1].raw, Not(HasSubstr("application/x-www-form-urlencoded")));
}

TEST(CurlClient, KeepsCookiesPerClientAndReusesItsConnection) {
  auto server = start_server(
      {Answer{200, {{"Set-Cookie", "vmware_soap_session=\"52a1\"; Path=/"}}, "a"}, Answer{}});
  ASSERT_TRUE(server);
  auto first = make_curl_client({});
  auto second = make_curl_client({});
  Request request = make_request("POST", server->url() + "/sdk", "<x/>");
  EXPECT_TRUE(fetch(*first, request).result);
  EXPECT_TRUE(fetch(*first, request).result);
  EXPECT_TRUE(fetch(*second, request).result);
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[1].header("Cookie"), "vmware_soap_session=\"52a1\"");
  EXPECT_EQ(requests[2].header("Cookie"), std::nullopt);
  EXPECT_EQ(server->connection_count(), 2u);  // one per client

  first->close_idle_connections();
  EXPECT_TRUE(fetch(*first, request).result);
  EXPECT_EQ(server->connection_count(), 3u);
}

TEST(CurlClient, StreamsTheBodyAfterTheHead) {
  std::string big;
  for (int i = 0; big.size() < (1 << 20); ++i) big += std::to_string(i) + ",";
  auto server = start_server({
      Answer{200, {{"Content-Type", "text/xml; charset=utf-8"}}, big, 4000},
      Answer{500, {{"Content-Type", "text/xml"}}, "<Fault/>"},
      Answer{204},
  });
  ASSERT_TRUE(server);
  auto client = make_curl_client({});
  struct Case {
    long status;
    std::string content_type;
    std::string body;
  };
  const Case cases[] = {
      {200, "text/xml; charset=utf-8", big},
      {500, "text/xml", "<Fault/>"},
      {204, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> events;  // "head" or the size of a chunk
    std::string body;
    auto result = client->perform(
        get(server->url() + "/"),
        [&](const Response& head) {
          events.push_back("head");
          EXPECT_EQ(head.status, c.status);
          EXPECT_EQ(head.content_type, c.content_type);
        },
        [&](std::string_view chunk) {
          events.push_back(std::to_string(chunk.size()));
          body += chunk;
          return true;
        });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->content_type, c.content_type);
    EXPECT_EQ(body, c.body);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "head");
    EXPECT_EQ(std::count(events.begin(), events.end(), "head"), 1);
    if (c.body.size() > 100'000) {
      EXPECT_GT(events.size(), 10u);  // arrived in pieces
    }
  }
}

// A body handed out in pieces of at most `piece` bytes, counting the times it starts over.
class PieceSource : public BodySource {
 public:
  PieceSource(std::string text, size_t piece, bool can_rewind = true)
      : m_text(std::move(text)), m_piece(piece), m_can_rewind(can_rewind) {}
  uint64_t size() const override { return m_text.size(); }
  size_t read(char* buffer, size_t capacity) override {
    size_t n = std::min({capacity, m_piece, m_text.size() - m_at});
    std::copy_n(m_text.data() + m_at, n, buffer);
    m_at += n;
    return n;
  }
  bool rewind() override {
    ++rewinds;
    m_at = 0;
    return m_can_rewind;
  }
  int rewinds = 0;

 private:
  std::string m_text;
  size_t m_piece;
  bool m_can_rewind;
  size_t m_at = 0;
};

TEST(CurlClient, SendsABodyFromASourceWithItsLength) {
  auto server = start_server();
  ASSERT_TRUE(server);
  std::string big;
  for (int i = 0; big.size() < (3 << 20); ++i) big += std::to_string(i) + ";";
  struct Case {
    std::string text;
    size_t piece;
  };
  const Case cases[] = {{"<Envelope/>", 4}, {"", 1}, {big, 1000}, {big, 1 << 20}};
  auto client = make_curl_client({});
  for (const auto& c : cases) {
    PieceSource source(c.text, c.piece);
    Request request = make_request("POST", server->url() + "/sdk", "ignored");
    request.body_source = &source;
    auto fetched = fetch(*client, request);
    EXPECT_TRUE(fetched.result) << fetched.result.error();
  }
  // The handle forgets the source: a plain body follows as usual.
  EXPECT_TRUE(fetch(*client, make_request("POST", server->url() + "/w", "m f=1i")).result);
  auto requests = server->requests();
  ASSERT_EQ(requests.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].request_line, "POST /sdk HTTP/1.1");
    EXPECT_EQ(requests[i].header("Content-Length"), std::to_string(cases[i].text.size()));
    EXPECT_EQ(requests[i].header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(requests[i].header("Expect"), std::nullopt);
    EXPECT_EQ(requests[i].body, cases[i].text);
  }
  EXPECT_EQ(requests.back().body, "m f=1i");
}

// A kept-alive connection that closes without an answer makes libcurl send again on a new
// one; a source body then starts over, or the request fails when it cannot.
TEST(CurlClient, StartsASourceOverWhenTheRequestIsSentAgain) {
  for (bool can_rewind : {true, false}) {
    SCOPED_TRACE(can_rewind);
    auto server = start_server({Answer{}, Answer{.close_without_answer = true}, Answer{}});
    ASSERT_TRUE(server);
    auto client = make_curl_client({});
    ASSERT_TRUE(fetch(*client, get(server->url() + "/first")).result);
    PieceSource source(std::string(200000, 'q'), 7000, can_rewind);
    Request request = make_request("POST", server->url() + "/sdk");
    request.body_source = &source;
    auto fetched = fetch(*client, request);
    EXPECT_EQ(source.rewinds, 1);
    if (can_rewind) {
      ASSERT_TRUE(fetched.result) << fetched.result.error();
      auto requests = server->requests();
      ASSERT_EQ(requests.size(), 3u);
      EXPECT_EQ(requests[2].body, std::string(200000, 'q'));
    } else {
      ASSERT_FALSE(fetched.result);
      EXPECT_EQ(fetched.result.error(),
                "Post \"" + server->url() +
                    "/sdk\": Send failed since rewinding of the data stream failed: seek "
                    "callback returned error 2");
    }
  }
}

TEST(CurlClient, AbortsWhenTheReaderRefusesAndStaysUsable) {
  auto server = start_server({Answer{200, {}, std::string(4 << 20, 'x'), 16384}, Answer{204}});
  ASSERT_TRUE(server);
  auto client = make_curl_client({});
  size_t received = 0;
  auto result = client->perform(get(server->url() + "/big"), nullptr, [&](std::string_view chunk) {
    received += chunk.size();
    return false;
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Get \"" + server->url() + "/big\": transfer aborted by the reader");
  EXPECT_LT(received, 1u << 20);
  EXPECT_TRUE(fetch(*client, get(server->url() + "/next")).result);
}

TEST(CurlClient, ReportsTransportErrorsWithTheUrlButNoCredentials) {
  auto silent = start_server({Answer{.close_without_answer = true}});
  ASSERT_TRUE(silent);
  const std::string refused = "127.0.0.1:" + std::to_string(testsupport::free_port());
  const std::string silent_host = "127.0.0.1:" + std::to_string(silent->port());
  struct Case {
    std::string url;
    std::string pattern;
  };
  const Case cases[] = {
      {"http://" + refused + "/sdk",
       "Post \"http://" + refused +
           "/sdk\": Couldn't connect to server: Failed to connect to "
           "127\\.0\\.0\\.1 port [0-9]+ after [0-9]+ ms: Couldn't connect to server"},
      {"http://root:secret@" + refused + "/sdk?x=1",
       "Post \"http://" + refused + "/sdk\\?x=1\": Couldn't connect to server: .*"},
      // InfluxDB also takes its password as the query parameter p.
      {"http://" + refused + "/write?db=x&u=me&p=secret&password=secret#secret",
       "Post \"http://" + refused +
           "/write\\?db=x&u=me&p=xxxxx&password=xxxxx\": Couldn't connect to server: .*"},
      {"http://" + silent_host + "/sdk",
       "Post \"http://" + silent_host +
           "/sdk\": Server returned nothing \\(no headers, no data\\): Empty reply from server"},
  };
  auto client = make_curl_client({});
  for (const auto& c : cases) {
    auto fetched = fetch(*client, make_request("POST", c.url, "<x/>"));
    ASSERT_FALSE(fetched.result) << c.url;
    EXPECT_THAT(fetched.result.error(), MatchesRegex(c.pattern));
    EXPECT_THAT(fetched.result.error(), Not(HasSubstr("secret")));
  }
}

// A header value from a server (a REST session id) must not add headers or requests of its own.
TEST(CurlClient, RefusesAHeaderThatWouldSplitTheRequest) {
  auto server = start_server();
  ASSERT_TRUE(server);
  const std::string url = server->url() + "/rest";
  const std::string values[] = {"s\r\nX-Injected: 1", "s\nX-Injected: 1", "s\rX",
                                std::string("s\0X-Injected", 12)};
  auto client = make_curl_client({});
  for (const std::string& value : values) {
    auto fetched = fetch(*client, make_request("GET", url, "", {{"vmware-api-session-id", value}}));
    ASSERT_FALSE(fetched.result);
    EXPECT_EQ(fetched.result.error(),
              "Get \"" + url +
                  "\": the header vmware-api-session-id holds a line break or NUL and is not sent");
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST(CurlClient, UsesTheProxyFromTheEnvironmentOnlyWhenAsked) {
  auto target = start_server({Answer{200, {}, "direct"}});
  auto proxy = start_server({Answer{200, {}, "proxied"}});
  ASSERT_TRUE(target && proxy);
  testsupport::ScopedEnv http_proxy("http_proxy", proxy->url());
  testsupport::ScopedEnv no_proxy("no_proxy", std::nullopt);
  testsupport::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  for (bool use_env_proxy : {true, false}) {
    Settings settings;
    settings.use_env_proxy = use_env_proxy;
    auto client = make_curl_client(settings);
    auto fetched = fetch(*client, get(target->url() + "/x"));
    ASSERT_TRUE(fetched.result) << fetched.result.error();
    EXPECT_EQ(fetched.body, use_env_proxy ? "proxied" : "direct");
  }
  ASSERT_EQ(proxy->requests().size(), 1u);
  EXPECT_EQ(proxy->requests()[0].request_line, "GET " + target->url() + "/x HTTP/1.1");
  ASSERT_EQ(target->requests().size(), 1u);
  EXPECT_EQ(target->requests()[0].request_line, "GET /x HTTP/1.1");
}

}  // namespace
}  // namespace http
