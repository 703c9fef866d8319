// SelfMetrics: after each vCenter's run, one point about it in a request of its own, for a run
// that wrote its batch and for one that failed before; the log lines stay those of a pass
// without it. And the new keys, left empty or off, change nothing at all.

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"

namespace faults {
namespace {

using nlohmann::json;

constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [{"name": "DC", "hosts": [{"name": "esx1"}],
                                 "vms": [{"name": "vm1", "host": "esx1"}, {"name": "vm2"}]}]},
  "perf": {"instances": {"HostSystem": {"net": ["vmnic0", ""]}}}
})";

// The fields of a line "vc2influx,host=H a=1i,b=2i T", and its host tag.
struct SelfPoint {
  std::string host;
  std::map<std::string, int64_t> fields;
};

SelfPoint parse_self_point(const std::string& line) {
  static const std::regex form(R"(vc2influx,host=(\S+) (\S+) \d+\n)");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(line, match, form)) << line;
  SelfPoint point;
  if (match.empty()) return point;
  point.host = match[1];
  const std::string fields = match[2];
  static const std::regex field(R"(([a-z_]+)=(-?\d+)i)");
  for (std::sregex_iterator it(fields.begin(), fields.end(), field), end; it != end; ++it) {
    point.fields[(*it)[1]] = std::stoll((*it)[2]);
  }
  return point;
}

size_t lines_in(const std::string& body) {
  return static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
}

TEST(SelfMetrics, OnePointPerVCenterAfterItsRun) {
  auto good = start_simulator(kScenario);
  ASSERT_TRUE(good) << good.error();
  auto refusing = start_simulator(kScenario);
  ASSERT_TRUE(refusing) << refusing.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  json config = base_config({vcenter_entry(*good), vcenter_entry(*refusing, kUser, "wrong")},
                            (*influx)->url());
  config["Metrics"][1]["Definition"].push_back(
      {{"Metric", "net.usage.average"}, {"Instances", "*"}});
  // A name the catalogue lacks yields nothing, and counters_missing says so.
  config["Metrics"][1]["Definition"].push_back({{"Metric", "cpu.usage.avg"}, {"Instances", ""}});
  const RunOptions options{.ca_files = {good->ca_file(), refusing->ca_file()}};
  Outcome without = run_collector(dir, config, options);
  ASSERT_EQ((*influx)->request_count(), 1u);
  const size_t requests_before = good->requests().size();

  config["SelfMetrics"] = true;
  Outcome with = run_collector(dir, config, options);
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(normalised_lines(with.out), normalised_lines(without.out));
  EXPECT_EQ(normalised_lines(with.err), normalised_lines(without.err));

  std::vector<testsupport::CapturedRequest> writes = (*influx)->requests();
  ASSERT_EQ(writes.size(), 4u);  // the pass without; then batch, its point, the failed run's point
  const std::string& batch = writes[1].body;
  EXPECT_EQ(lines_in(batch), 4u);  // VM 1 and 2, the host and its vmnic0
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(writes[i].request_line, writes[1].request_line);
    EXPECT_EQ(lines_in(writes[i].body), 1u);
  }

  SelfPoint written = parse_self_point(writes[2].body);
  EXPECT_EQ(written.host, good->hostport());
  std::map<std::string, int64_t> counts = written.fields;
  for (const char* time :
       {"counters_ms", "discovery_ms", "names_ms", "query_ms", "write_ms", "duration_ms"}) {
    ASSERT_TRUE(counts.contains(time)) << time;
    EXPECT_GE(counts[time], 0) << time;
    counts.erase(time);
  }
  EXPECT_GT(counts["bytes_received"], 10000);
  counts.erase("bytes_received");
  const std::map<std::string, int64_t> expected = {
      {"vms", 2},
      {"hosts", 1},
      {"series", 5},
      {"points", 4},
      {"soap_requests", static_cast<int64_t>(good->requests().size() - requests_before)},
      {"counters_missing", 1},
      {"ok", 1}};
  EXPECT_EQ(counts, expected);
  const auto& f = written.fields;
  EXPECT_GE(f.at("duration_ms"), f.at("counters_ms") + f.at("discovery_ms") + f.at("names_ms") +
                                     f.at("query_ms") + f.at("write_ms"));

  // Refused at login, in both sessions: nothing but its point.
  SelfPoint failed = parse_self_point(writes[3].body);
  EXPECT_EQ(failed.host, refusing->hostport());
  EXPECT_EQ(failed.fields.at("ok"), 0);
  EXPECT_EQ(failed.fields.at("soap_requests"), 4);  // RetrieveServiceContent and Login, twice
  EXPECT_GT(failed.fields.at("bytes_received"), 0);
  for (const char* zero : {"vms", "hosts", "series", "points", "names_ms", "query_ms", "write_ms",
                           "counters_missing"}) {
    EXPECT_EQ(failed.fields.at(zero), 0) << zero;
  }
  EXPECT_EQ(failed.fields.size(), 14u);

  // Off is off: "false" writes what a file without the key writes.
  config["SelfMetrics"] = false;
  run_collector(dir, config, options);
  EXPECT_EQ((*influx)->request_count(), 5u);
}

// The new keys given but empty or off (or with nothing to do) change nothing: the same
// requests, byte for byte but for the points' seconds, and the same log lines as a file
// without them.
TEST(NewKeys, EmptyOrOffWriteWhatAFileWithoutThemWrites) {
  auto vcenter = start_simulator(kScenario);
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  TempDir dir;
  json plain = base_config({vcenter_entry(*vcenter)}, (*influx)->url());
  plain["InfluxDB"]["Username"] = "writer";
  plain["InfluxDB"]["Password"] = "pw";
  json empty = plain;
  empty["VCenters"][0]["PasswordFile"] = "";
  empty["VCenters"][0]["CAFile"] = "";
  empty["InfluxDB"]["PasswordFile"] = "";
  empty["InfluxDB"]["CAFile"] = "";
  empty["InfluxDB"]["Token"] = "";
  empty["InfluxDB"]["API"] = "v1";
  empty["InfluxDB"]["Org"] = "";
  empty["InfluxDB"]["Bucket"] = "";
  empty["InfluxDB"]["Compress"] = false;
  empty["SelfMetrics"] = false;
  empty["ObjectIdTag"] = false;
  empty["DatastoreMetrics"] = false;
  empty["ClusterMetrics"] = false;
  empty["StateFields"] = false;
  empty["ClusterFromHost"] = false;
  empty["CustomAttributes"] = json::array();
  empty["TagCategories"] = json::array();
  // Set, but no group reads clusters, datastores, resource pools or datacenters.
  empty["HistoricalInterval"] = 300;
  const RunOptions options{.ca_files = {vcenter->ca_file()}};
  Outcome without = run_collector(dir, plain, options);
  Outcome with = run_collector(dir, empty, options);
  EXPECT_EQ(normalised_lines(with.out), normalised_lines(without.out));
  EXPECT_EQ(normalised_lines(with.err), normalised_lines(without.err));

  std::vector<testsupport::CapturedRequest> writes = (*influx)->requests();
  ASSERT_EQ(writes.size(), 2u);
  static const std::regex seconds(R"( \d+\n)");
  EXPECT_EQ(std::regex_replace(writes[1].raw, seconds, " T\n"),
            std::regex_replace(writes[0].raw, seconds, " T\n"));
  // The vCenter saw the same requests too, but for its container views' names and the window.
  static const std::regex per_run(R"(session\[[^\]]*\][0-9a-f-]+|<(startTime|endTime)>[^<]*<)");
  std::vector<sim::LoggedRequest> requests = vcenter->requests();
  for (const sim::LoggedRequest& r : requests) {
    EXPECT_EQ(r.method.find("/rest/"), std::string::npos) << r.method;  // no REST session
  }
  ASSERT_EQ(requests.size() % 2, 0u);
  const size_t half = requests.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    EXPECT_EQ(std::regex_replace(requests[half + i].body, per_run, "X"),
              std::regex_replace(requests[i].body, per_run, "X"))
        << requests[i].method;
  }
}

}  // namespace
}  // namespace faults
