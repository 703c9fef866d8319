// Passes of the writer into Debian's VictoriaMetrics, over both paths it serves, with and
// without compression: every point is read back as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "influx/client.h"
#include "support/victoria_server.h"

namespace influx {
namespace {

using testsupport::VictoriaSample;

TEST(VictoriaMetrics, StoresEveryPointOverBothPathsWithAndWithoutCompression) {
  auto server = testsupport::VictoriaServer::start();
  ASSERT_TRUE(server) << server.error();
  // Recent times: older ones fall outside what it keeps by default.
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  struct Case {
    const char* measurement;
    Api api;
    bool compress;
    uint64_t limit;
  } cases[] = {
      {"v1plain", Api::kV1, false, kDefaultMaxBodySize},
      {"v1gzip", Api::kV1, true, kDefaultMaxBodySize},
      {"v2plain", Api::kV2, false, kDefaultMaxBodySize},
      {"v2gzip", Api::kV2, true, 50'000},  // several compressed parts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measurement);
    auto writer = make_client({.address = (*server)->address(),
                               .api = c.api,
                               .database = "vc",
                               .org = "ops",
                               .bucket = "vc",
                               .token = c.api == Api::kV2 ? "any" : "",
                               .max_body_size = c.limit,
                               .compress = c.compress});
    ASSERT_TRUE(writer) << writer.error();
    Batch batch = (*writer)->new_batch();
    std::vector<VictoriaSample> expected;
    for (int i = 0; i < 3000; ++i) {
      const std::string name = "vm-" + std::to_string(i);
      batch.add(Point{c.measurement,
                      {{"host", "vc01"}, {"name", name}},
                      {{"cpu", i}, {"mem", -i}},
                      (now_s - i % 60) * 1'000'000'000});
      expected.push_back({std::string(c.measurement) + "_cpu", name, i, now_s - i % 60});
      expected.push_back({std::string(c.measurement) + "_mem", name, -i, now_s - i % 60});
    }
    std::ranges::sort(expected);
    auto written = (*writer)->write(batch);
    ASSERT_TRUE(written) << written.error().front();
    auto stored = (*server)->samples(std::string(c.measurement) + "_");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_TRUE(*stored == expected) << stored->size() << " samples of " << expected.size();
  }
}

}  // namespace
}  // namespace influx
