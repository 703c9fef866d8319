// The capture server is what other tests read requests from, so its framing must be right.
#include "support/capture_server.h"

#include <gtest/gtest.h>

#include "http/client.h"

namespace testsupport {
namespace {

http::Request post(const std::string& url, std::string body,
                   std::vector<std::pair<std::string, std::string>> headers) {
  http::Request request;
  request.url = url;
  request.body = std::move(body);
  request.headers = std::move(headers);
  return request;
}

TEST(CaptureServer, DecodesBothBodyFramingsAndAnswersExpect) {
  auto server = CaptureServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string body(200'000, 'b');
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string framing_header;
  };
  const Case cases[] = {
      {{}, "Content-Length"},
      {{{"Transfer-Encoding", "chunked"}}, "Transfer-Encoding"},
      {{{"Expect", "100-continue"}}, "Expect"},
  };
  auto client = http::make_curl_client({});
  for (const auto& c : cases) {
    auto result = client->perform(post((*server)->url() + "/in", body, c.headers), nullptr,
                                  [](std::string_view) { return true; });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 204);
  }
  auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_TRUE(requests[i].header(cases[i].framing_header)) << cases[i].framing_header;
    EXPECT_EQ(requests[i].body, body) << cases[i].framing_header;
    EXPECT_EQ(requests[i].raw.substr(0, 14), "POST /in HTTP/");
    EXPECT_GE(requests[i].raw.size(), body.size());
  }
  EXPECT_EQ((*server)->body_bytes(), 3 * body.size());
}

TEST(CaptureServer, CountsWithoutKeepingInCountOnlyMode) {
  CaptureOptions options;
  options.count_only = true;
  auto server = CaptureServer::start(options);
  ASSERT_TRUE(server) << server.error();
  auto client = http::make_curl_client({});
  for (int i = 0; i < 2; ++i) {
    auto result = client->perform(post((*server)->url(), "a 1\nb 2\n" + std::string(992, 'x'), {}),
                                  nullptr, [](std::string_view) { return true; });
    ASSERT_TRUE(result) << result.error();
  }
  EXPECT_EQ((*server)->request_count(), 2u);
  EXPECT_EQ((*server)->body_bytes(), 2000u);
  EXPECT_EQ((*server)->body_lines(), 4u);
  EXPECT_TRUE((*server)->requests().empty());
}

}  // namespace
}  // namespace testsupport
