// The writer against a contract fake of InfluxDB 2 and 3 (support/influx_contract.h): what each
// documented answer of theirs becomes, and what is stored.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "influx/body_parts.h"
#include "influx/client.h"
#include "support/influx_contract.h"
#include "util/stop_signal.h"

namespace influx {
namespace {

using testsupport::Answer;
using testsupport::CaptureServer;
using testsupport::InfluxContract;
using Version = InfluxContract::Version;

// `count` points, those at the positions of `refused` in the measurement the fake refuses.
Batch points(int count, std::vector<int> refused = {}) {
  Batch batch;
  for (int i = 0; i < count; ++i) {
    const bool refuse = std::ranges::find(refused, i) != refused.end();
    batch.add(Point{refuse ? "refused" : "cpu",
                    {{"name", "vm" + std::to_string(i)}},
                    {{"usage", i}},
                    int64_t{1'700'000'000 + i} * 1'000'000'000});
  }
  return batch;
}

std::vector<std::string> lines_except(const Batch& batch, const std::string& measurement) {
  std::vector<std::string> lines;
  std::string_view body = batch.body();
  while (!body.empty()) {
    std::string_view line = body.substr(0, body.find('\n'));
    body.remove_prefix(line.size() + 1);
    if (!line.starts_with(measurement + ",")) lines.emplace_back(line);
  }
  return lines;
}

WriterOptions options_for(Api api, const CaptureServer& server) {
  return {.address = server.url(),
          .api = api,
          .database = "vc",
          .org = "ops",
          .bucket = "vc",
          .token = "tok-write",
          .max_body_size = default_max_body_size(api)};
}

const std::string kConflict =
    "failure writing points to database: partial write: field type conflict: input field "
    "\"f\" on measurement \"refused\" is type integer, already exists as type float";

// Each documented answer as the one line a user reads, and what the server kept.
TEST(Contract, EachAnswerBecomesItsLineAndTheAcceptedPointsAreStored) {
  struct Case {
    const char* name;
    Api api = Api::kV2;
    Version server = Version::kInflux2;
    std::vector<int> refused = {};
    std::vector<Answer> queued = {};
    std::string token = "tok-write";
    std::string org = "ops";
    std::string error = "";  // empty: success
    bool stored = true;      // the points not refused were stored
    size_t requests = 1;
  };
  const Case cases[] = {
      {.name = "204"},
      {.name = "v3 204", .api = Api::kV3, .server = Version::kInflux3},
      {.name = "v2 on InfluxDB 3", .server = Version::kInflux3},
      {.name = "401",
       .token = "expired",
       .error = "InfluxDB did not accept the token (InfluxDB answered status 401: unauthorized "
                "access): check Token, or the PasswordFile that holds it",
       .stored = false},
      {.name = "403",
       .token = "tok-read",
       .error = "the token may not write to bucket \"vc\" of organization \"ops\" (InfluxDB "
                "answered status 403: insufficient permissions for write): give it write "
                "permission there, or use another token",
       .stored = false},
      {.name = "v3 403",
       .api = Api::kV3,
       .server = Version::kInflux3,
       .token = "tok-read",
       .error = "the token may not write to database \"vc\" (InfluxDB answered status 403: "
                "insufficient permissions for write): give it write permission there, or use "
                "another token",
       .stored = false},
      {.name = "404",
       .org = "opz",
       .error = "organization \"opz\" or bucket \"vc\" not found (InfluxDB answered status 404: "
                "organization name \"opz\" not found): check Org and Bucket",
       .stored = false},
      {.name = "v3 on InfluxDB 2",
       .api = Api::kV3,
       .error = "database \"vc\" or the path /api/v3/write_lp not found (InfluxDB answered "
                "status 404: path not found): check Database, and that the server is InfluxDB 3",
       .stored = false},
      {.name = "422 dropped=3",
       .refused = {1, 4, 7},
       .error = "3 of 10 points not written (InfluxDB answered status 422: " + kConflict +
                " dropped=3)"},
      {.name = "v3 400 with data",
       .api = Api::kV3,
       .server = Version::kInflux3,
       .refused = {1, 4, 7},
       .error = "3 of 10 points not written (InfluxDB answered status 400: partial write of "
                "line protocol occurred: line 2: invalid column type for column 'f')"},
      {.name = "v2 on InfluxDB 3, 400 with data",
       .server = Version::kInflux3,
       .refused = {0},
       .error = "1 of 10 points not written (InfluxDB answered status 400: partial write of "
                "line protocol occurred: line 1: invalid column type for column 'f')"},
      {.name = "400 whole",
       .queued = {Answer{
           .status = 400,
           .body = R"({"code":"invalid","message":"unable to parse 'x': missing fields"})"}},
       .error = "InfluxDB answered status 400: unable to parse 'x': missing fields",
       .stored = false},
      {.name = "422 without a count",
       .queued = {Answer{.status = 422,
                         .body = R"({"code":"unprocessable entity","message":"partial write"})"}},
       .error = "some of 10 points not written (InfluxDB answered status 422: partial write)",
       .stored = false},
      {.name = "500 not JSON",
       .queued = {Answer{.status = 500, .body = "<html>gateway</html>\n"}},
       .error = "InfluxDB answered status 500: <html>gateway</html>",
       .stored = false},
      {.name = "502 empty",
       .queued = {Answer{.status = 502}},
       .error = "InfluxDB answered status 502 without a body",
       .stored = false},
      {.name = "429 after 0 s",
       .queued = {Answer{.status = 429, .headers = {{"Retry-After", "0"}}}},
       .requests = 2},
      {.name = "503 until a date past",
       .queued = {Answer{.status = 503,
                         .headers = {{"Retry-After", "Thu, 01 Jan 1970 00:00:00 GMT"}}}},
       .requests = 2},
      {.name = "429 twice: once sent again",
       .queued = {Answer{.status = 429, .headers = {{"Retry-After", "0"}}},
                  Answer{.status = 429,
                         .headers = {{"Retry-After", "0"}},
                         .body = R"({"code":"too many requests","message":"slow down"})"}},
       .error = "InfluxDB answered status 429: slow down",
       .stored = false,
       .requests = 2},
      {.name = "503 past 60 s",
       .queued = {Answer{.status = 503,
                         .headers = {{"Retry-After", "61"}},
                         .body = R"({"code":"unavailable","message":"busy"})"}},
       .error = "InfluxDB answered status 503: busy",
       .stored = false},
      {.name = "429 without Retry-After",
       .queued = {Answer{.status = 429, .body = R"({"error":"rate limited"})"}},
       .error = "InfluxDB answered status 429: rate limited",
       .stored = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfluxContract contract({.version = c.server});
    for (const Answer& answer : c.queued) contract.queue(answer);
    auto server = CaptureServer::start(contract.options());
    ASSERT_TRUE(server) << server.error();
    WriterOptions options = options_for(c.api, **server);
    options.token = c.token;
    options.org = c.org;
    auto writer = make_client(options);
    ASSERT_TRUE(writer) << writer.error();
    const Batch batch = points(10, c.refused);
    auto written = (*writer)->write(batch);
    if (c.error.empty()) {
      EXPECT_TRUE(written) << written.error().front();
    } else {
      ASSERT_FALSE(written);
      EXPECT_THAT(written.error(), ::testing::ElementsAre(c.error));
    }
    EXPECT_EQ((*server)->request_count(), c.requests);
    if (c.stored) {
      EXPECT_EQ(contract.stored(), lines_except(batch, "refused"));
    } else {
      EXPECT_THAT(contract.stored(), ::testing::IsEmpty());
    }
  }
}

// 3 lists a hundred refused lines at most: a full list may stand for more.
TEST(Contract, AFullListOfRefusedLinesCountsAsAtLeast) {
  InfluxContract contract({.version = Version::kInflux3});
  auto server = CaptureServer::start(contract.options());
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client(options_for(Api::kV3, **server));
  ASSERT_TRUE(writer);
  std::vector<int> refused(150);
  for (int i = 0; i < 150; ++i) refused[static_cast<size_t>(i)] = i + 5;
  const Batch batch = points(160, refused);
  auto written = (*writer)->write(batch);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(),
              ::testing::ElementsAre(::testing::StartsWith("at least 100 of 160 points not "
                                                           "written (InfluxDB answered status "
                                                           "400: partial write of line protocol "
                                                           "occurred: line 6: ")));
  EXPECT_EQ(contract.stored(), lines_except(batch, "refused"));
}

// A partial write is no reason to send anything again: the next parts follow, each line once.
TEST(Contract, APartialWriteOfOnePartLetsTheOthersGoEachLineOnce) {
  InfluxContract contract({.version = Version::kInflux2});
  auto server = CaptureServer::start(contract.options());
  ASSERT_TRUE(server) << server.error();
  WriterOptions options = options_for(Api::kV2, **server);
  options.max_body_size = 400;
  auto writer = make_client(options);
  ASSERT_TRUE(writer);
  const Batch batch = points(40, {3, 20});
  auto written = (*writer)->write(batch);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().size(), 2u);
  EXPECT_EQ(contract.stored(), lines_except(batch, "refused"));
}

// About 50 MB in one batch for InfluxDB 3: every part within its 10 MB, none refused as too
// large, every line stored once and in order.
TEST(Contract, ALargeBatchForInfluxDB3GoesWithinItsLimit) {
  InfluxContract contract({.version = Version::kInflux3});
  auto server = CaptureServer::start(contract.options());
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client(options_for(Api::kV3, **server));
  ASSERT_TRUE(writer);
  Batch batch;
  for (int i = 0; i < 360'000; ++i) {
    batch.add(Point{"virtualmachine",
                    {{"cluster", "cluster-" + std::to_string(i % 40)},
                     {"datastore", "datastore-" + std::to_string(i % 300)},
                     {"esx", "esx-" + std::to_string(i % 2500) + ".example.com"},
                     {"host", "vc01"},
                     {"name", "vm-" + std::to_string(i)}},
                    {{"cpu_usage_average", i}, {"mem_usage_average", 2 * i}},
                    1'700'000'000'000'000'000});
  }
  ASSERT_GT(batch.body().size(), 45'000'000u);
  auto written = (*writer)->write(batch);
  EXPECT_TRUE(written) << written.error().front();
  EXPECT_LE(contract.largest_body(), 10'000'000u);
  // No 413 among them: each part went once.
  EXPECT_EQ((*server)->request_count(), parts_in(batch.body(), 10'000'000));
  EXPECT_TRUE(contract.stored() == lines_except(batch, "refused"));
}

// A stop while waiting out a Retry-After ends the wait at once; nothing is sent again.
TEST(Contract, AStopEndsTheWaitForARetryAtOnce) {
  InfluxContract contract({.version = Version::kInflux2});
  contract.queue(Answer{.status = 503, .headers = {{"Retry-After", "50"}}});
  auto server = CaptureServer::start(contract.options());
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client(options_for(Api::kV2, **server));
  ASSERT_TRUE(writer);
  util::install_stop_handlers();
  const pthread_t writing = pthread_self();
  const CaptureServer& peer = **server;
  // Once the request is in, at whatever point the writer then is: the stop must end it soon.
  std::thread stopper([writing, &peer] {
    for (int i = 0; i < 3000 && peer.request_count() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(writing, SIGTERM);
  });
  const auto start = std::chrono::steady_clock::now();
  auto written = (*writer)->write(points(10));
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  util::set_stop_signal_for_test(0);
  ASSERT_FALSE(written);
  EXPECT_EQ((*server)->request_count(), 1u);
  // Far below the 50 s asked for: the stop, not the wait's end, ended it.
  EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
}  // namespace influx
