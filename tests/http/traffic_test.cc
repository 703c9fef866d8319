#include "http/traffic.h"

#include <gtest/gtest.h>

#include <string>

#include "support/capture_server.h"
#include "support/process.h"

namespace http {
namespace {

// Every request counts, failed ones too; only answer body bytes count as received, after
// chunked framing is taken off, whatever the caller does with them.
TEST(CountingClient, CountsRequestsAndAnswerBytes) {
  auto server = testsupport::CaptureServer::start(
      {.answers = {{.status = 200, .body = std::string(5000, 'a')},
                   {.status = 500, .body = "broken", .chunk_size = 2},
                   {.status = 204}}});
  ASSERT_TRUE(server) << server.error();
  Traffic traffic;
  std::unique_ptr<Client> client = counting_client(make_curl_client(Settings{}), traffic);
  Request request;
  request.url = (*server)->url() + "/sdk";
  request.body = "<request/>";
  std::string received;
  auto keep = [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(client->perform(request, nullptr, keep));
  EXPECT_EQ(traffic.requests, 3);
  EXPECT_EQ(traffic.bytes_received, 5006);
  EXPECT_EQ(received.size(), 5006u);

  testsupport::RefusingPort refusing;
  request.url = refusing.url() + "/sdk";
  EXPECT_FALSE(client->perform(request, nullptr, keep));
  EXPECT_EQ(traffic.requests, 4);
  EXPECT_EQ(traffic.bytes_received, 5006);
}

}  // namespace
}  // namespace http
