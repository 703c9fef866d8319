// The write of a large collection run behind servers that take less than it: the batch of one
// entity with 360,000 instances (47.5 MB), as a real vCenter with many instances gives.

#include "collect/write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "influx/body_parts.h"
#include "influx/client.h"
#include "support/capture_server.h"
#include "support/log_capture.h"
#include "util/stop_signal.h"

namespace collect {
namespace {

constexpr size_t kInstances = 360'000;

// 360,000 lines of 132 bytes: 47,520,000 bytes.
influx::Batch large_batch() {
  influx::Batch batch;
  for (size_t i = 0; i < kInstances; ++i) {
    const std::string instance = "naa." + std::to_string(600'000'000 + i);
    batch.add(influx::Point{"disk",
                            {{"esx", "esx01"},
                             {"host", "vc01"},
                             {"instance", instance},
                             {"name", "host-with-many-luns-" + std::string(20, 'x')}},
                            {{"disk_read_average", 1'000'000 + static_cast<int64_t>(i)}},
                            1'700'000'000'000'000'000});
  }
  return batch;
}

TEST(WriteBatch, BehindAnyBodyLimitStoresEveryPointOnceOrSaysHowManyAreMissing) {
  const influx::Batch batch = large_batch();
  ASSERT_EQ(batch.body().size(), 47'520'000u);
  constexpr uint64_t KiB = 1024;
  struct Case {
    const char* name;
    uint64_t limit;  // 0: every body refused
  } cases[] = {
      {"4 KiB", 4 * KiB}, {"1 MiB", 1024 * KiB}, {"10 MiB", 10 * 1024 * KiB}, {"always 413", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::BodyLimitServer limited{{{0, c.limit}}};
    auto server = testsupport::CaptureServer::start(limited.options());
    ASSERT_TRUE(server) << server.error();
    auto writer = influx::make_client({.address = (*server)->url(), .database = "vc"});
    ASSERT_TRUE(writer);
    testsupport::LogCapture log;
    const bool written = write_batch(batch, writer->get(), log.ctx);
    const auto requests = (*server)->requests();
    std::cout << c.name << ": " << requests.size() << " POSTs, " << log.err_lines().size()
              << " stderr lines\n";
    if (c.limit == 0) {
      EXPECT_FALSE(written);
      EXPECT_LE(requests.size(), 64u);
      ASSERT_EQ(log.err_lines().size(), 1u);
      EXPECT_THAT(log.err_lines()[0], ::testing::StartsWith("@ 360000 points not written: "));
      EXPECT_THAT(log.out_lines(), ::testing::IsEmpty());
      continue;
    }
    EXPECT_TRUE(written);
    EXPECT_TRUE(limited.stored(requests) == batch.body());
    const uint64_t needed = (batch.body().size() + c.limit - 1) / c.limit;
    EXPECT_LE(requests.size(), needed * 6 / 5 + 40);
    EXPECT_THAT(log.err_lines(), ::testing::IsEmpty());
    EXPECT_THAT(log.out_lines(), ::testing::ElementsAre("@ sent data to Influxdb"));
  }
}

// A stop during the first of 51,000 parts: that part's failure and one line for the rest.
TEST(WriteBatch, AStopDuringTheFirstOfManyPartsSaysOnceWhatWasNotSent) {
  const influx::Batch batch = large_batch();
  auto server = testsupport::CaptureServer::start(
      {.answers = {testsupport::Answer{.pieces = 2, .piece_gap_ms = 2000}, {}}});
  ASSERT_TRUE(server) << server.error();
  auto writer =
      influx::make_client({.address = (*server)->url(), .database = "vc", .max_body_size = 1000});
  ASSERT_TRUE(writer);
  const size_t parts = influx::parts_in(batch.body(), 1000);
  ASSERT_GT(parts, 50'000u);
  testsupport::LogCapture log;
  std::thread signal([&server] {
    for (int i = 0; i < 200 && (*server)->request_count() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    util::set_stop_signal_for_test(SIGTERM);
  });
  const bool written = write_batch(batch, writer->get(), log.ctx);
  signal.join();
  util::set_stop_signal_for_test(0);
  EXPECT_FALSE(written);
  const std::string first = batch.body().substr(0, influx::next_part(batch.body(), 1000).size());
  EXPECT_EQ(
      log.err_lines(),
      (std::vector<std::string>{
          "@ Post \"" + (*server)->url() +
              "/write?db=vc&precision=s&rp=&consistency=\": stopped by SIGTERM",
          "@ Stopped by SIGTERM: " + std::to_string(parts - 1) + " write parts (" +
              std::to_string(kInstances - std::ranges::count(first, '\n')) + " points) not sent"}));
  EXPECT_EQ((*server)->request_count(), 1u);
}

}  // namespace
}  // namespace collect
