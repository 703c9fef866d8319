// A server's text can neither flood the log nor forge a line of it: a fault text and an
// InfluxDB error body are cut at 64 KiB, and a line break inside them continues indented.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"

namespace faults {
namespace {

using nlohmann::json;

constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [
    {"name": "DC1", "hosts": [{"name": "esx1"}], "vms": [{"name": "vm1", "host": "esx1"}]}
  ]},
  "perf": {"default": [1, 2, 3]}
})";

const std::string kForged = "2026/12/21 00:00:00 sent data to Influxdb";

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ServerTexts, AreCutAndCannotStartALineOfTheirOwn) {
  json scenario = json::parse(kScenario);
  // The counter step's login is refused with a long text that carries a forged line.
  scenario["faults"] = {{{"method", "Login"},
                         {"nth", 1},
                         {"kind", "soap_fault"},
                         {"faultstring", "denied\n" + kForged + "\n" + std::string(100000, 'x')}}};
  auto simulator = start_simulator(scenario.dump());
  ASSERT_TRUE(simulator) << simulator.error();
  auto influx =
      testsupport::CaptureServer::start({.answers = {{.status = 400,
                                                      .body = "{\"error\":\"bad\"}\n" + kForged +
                                                              "\n" + std::string(1 << 20, 'y')}}});
  ASSERT_TRUE(influx) << influx.error();

  TempDir dir;
  json config = base_config({vcenter_entry(*simulator)}, (*influx)->url());
  Outcome got = run_collector(dir, config, {.ca_files = {simulator->ca_file()}});
  ASSERT_FALSE(got.timed_out);
  EXPECT_EQ(got.status, 0);

  for (const std::string& line : lines_of(got.out + got.err)) {
    EXPECT_FALSE(line.starts_with(kForged)) << line;
    EXPECT_LT(line.size(), 66000u);
  }
  // connect and its caller each report the refused login; the write reports InfluxDB's body.
  EXPECT_EQ(count_of(got.err, "Error:  denied\n  " + kForged + "\n  xxx"), 2) << got.err;
  EXPECT_EQ(count_of(got.err, "{\"error\":\"bad\"}\n  " + kForged + "\n  yyy"), 1) << got.err;
  EXPECT_EQ(count_of(got.err, "x [cut at 65536 bytes]\n"), 2);
  EXPECT_EQ(count_of(got.err, "y [cut at 65536 bytes]\n"), 1);
  EXPECT_EQ(count_of(got.out, "sent data to Influxdb"), 0);
  EXPECT_EQ((*influx)->request_count(), 1u);
}

// Every character that ends a line on a terminal or in a log viewer, not only a line feed,
// continues the text indented: a carriage return (sent as "&#xD;", which XML keeps), NEL, LS and
// PS in a fault text; those and a vertical tab and a form feed in InfluxDB's error body.
TEST(ServerTexts, NoKindOfLineBreakStartsALineOfTheirOwn) {
  const std::vector<std::string> in_xml = {"\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8",
                                           "\xE2\x80\xA9"};
  std::vector<std::string> in_body = in_xml;
  in_body.insert(in_body.end(), {"\v", "\f"});
  const auto forged_after = [](std::string text, const std::vector<std::string>& breaks) {
    for (const std::string& line_break : breaks) text += line_break + kForged;
    return text;
  };
  json scenario = json::parse(kScenario);
  scenario["faults"] = {{{"method", "Login"},
                         {"nth", 1},
                         {"kind", "soap_fault"},
                         {"faultstring", forged_after("denied", in_xml)}}};
  auto simulator = start_simulator(scenario.dump());
  ASSERT_TRUE(simulator) << simulator.error();
  auto influx = testsupport::CaptureServer::start(
      {.answers = {{.status = 400, .body = forged_after("{\"error\":\"bad\"}", in_body)}}});
  ASSERT_TRUE(influx) << influx.error();

  TempDir dir;
  json config = base_config({vcenter_entry(*simulator)}, (*influx)->url());
  Outcome got = run_collector(dir, config, {.ca_files = {simulator->ca_file()}});
  ASSERT_FALSE(got.timed_out);

  // Each forged text on a line of its own, indented as a continuation.
  const auto continued = [](std::string text, size_t forged) {
    for (size_t i = 0; i < forged; ++i) text += "\n  " + kForged;
    return text + "\n";
  };
  EXPECT_EQ(count_of(got.err, continued("Error:  denied", in_xml.size())), 2) << got.err;
  EXPECT_EQ(count_of(got.err, continued("{\"error\":\"bad\"}", in_body.size())), 1) << got.err;
  for (const std::string& line_break : in_body) {
    EXPECT_EQ(count_of(got.out + got.err, line_break), 0) << testing::PrintToString(line_break);
  }
}

}  // namespace
}  // namespace faults
