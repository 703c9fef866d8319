// Requests past what the servers take: the performance query split to stay within the
// vCenter's request limits, the write split to stay within InfluxDB's body limit, and what a
// failing part leaves. Small limits stand in for the real ones, so that a few dozen VMs reach
// them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"
#include "support/influx_server.h"
#include "support/request_sizes.h"

namespace faults {
namespace {

using nlohmann::json;
using testsupport::Answer;
using testsupport::CaptureServer;
using testsupport::elements_in;
using testsupport::limit_for;

constexpr int kVms = 60;
constexpr int kHosts = kVms / 20;

constexpr const char* kScenario = R"({
  "inventory": {"generate": {"vms": 60, "datacenters": 2}},
  "perf": {"instances": {"VirtualMachine": {"net": ["4000", "4001"]}}}
})";

// The simulator with the given request limits (0: none).
sim::Simulator start_vcenter(long elements, long bytes, std::string scenario = kScenario) {
  auto vcenter = start_simulator(std::move(scenario),
                                 {.max_request_elements = elements, .max_request_bytes = bytes});
  EXPECT_TRUE(vcenter) << vcenter.error();
  return std::move(*vcenter);
}

// One pass with the vCenter's request limits and InfluxDB's body limit in the configuration
// (0: the key left out).
Outcome run_pass(const sim::Simulator& vcenter, const std::string& influx, long elements,
                 long bytes, long body) {
  json entry = vcenter_entry(vcenter);
  if (elements > 0 || bytes > 0) {
    entry["RequestLimits"] = {{"Elements", elements > 0 ? json(elements) : json()},
                              {"Bytes", bytes > 0 ? json(bytes) : json()}};
  }
  json config = base_config({entry}, influx);
  config["Metrics"][0]["Definition"].push_back(
      {{"Metric", "net.usage.average"}, {"Instances", "*"}});
  if (body > 0) config["InfluxDB"]["MaxBodySize"] = body;
  TempDir dir;
  return run_collector(dir, config, {.ca_files = {vcenter.ca_file()}});
}

std::vector<const sim::LoggedRequest*> query_perfs(const std::vector<sim::LoggedRequest>& log) {
  std::vector<const sim::LoggedRequest*> found;
  for (const auto& request : log) {
    if (request.method == "QueryPerf") found.push_back(&request);
  }
  return found;
}

size_t count_lines(const std::string& body, const std::string& measurement) {
  size_t n = 0;
  for (size_t at = 0; at < body.size(); at = body.find('\n', at) + 1) {
    if (body.compare(at, measurement.size() + 1, measurement + ",") == 0) ++n;
  }
  return n;
}

int count_of(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// Around the limits (just within, just past, far past) the query and the write go in as few
// requests as stay within them, and every point of the pass arrives once.
TEST(RequestLimits, QueryAndWriteAroundTheLimits) {
  // One pass without limits sizes the one request and the one body.
  sim::Simulator unlimited = start_vcenter(0, 0);
  auto sizing = CaptureServer::start();
  ASSERT_TRUE(sizing) << sizing.error();
  run_pass(unlimited, (*sizing)->url(), 0, 0, 0);
  const std::vector<sim::LoggedRequest> sizing_log = unlimited.requests();
  auto queries = query_perfs(sizing_log);
  ASSERT_EQ(queries.size(), 1u);
  ASSERT_EQ((*sizing)->requests().size(), 1u);
  const uint64_t elements = elements_in(queries[0]->body);
  const uint64_t bytes = queries[0]->body.size();
  const std::string whole = (*sizing)->requests()[0].body;
  const size_t lines = static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n'));

  struct Case {
    const char* name;
    long elements = 0, bytes = 0, body = 0;  // 0: no limit
    size_t queries = 1, posts = 1;           // 0: more than two
  } cases[] = {
      {.name = "within every limit",
       .elements = limit_for(elements),
       .bytes = limit_for(bytes),
       .body = long(whole.size())},
      {.name = "elements just past", .elements = limit_for(elements) - 20, .queries = 2},
      {.name = "bytes just past", .bytes = limit_for(bytes) - 20, .queries = 2},
      {.name = "body just past", .body = long(whole.size()) - 1, .posts = 2},
      // Every other request of the pass is a quarter of the query's size or less.
      {.name = "far past every limit",
       .elements = limit_for(elements / 4),
       .bytes = limit_for(bytes / 4),
       .body = long(whole.size() / 6),
       .queries = 0,
       .posts = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Simulator vcenter = start_vcenter(c.elements, c.bytes);
    auto influx = CaptureServer::start();
    ASSERT_TRUE(influx) << influx.error();
    Outcome got = run_pass(vcenter, (*influx)->url(), c.elements, c.bytes, c.body);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(normalised_lines(got.err), std::vector<std::string>{});
    EXPECT_EQ(count_of(normalised_lines(got.out), "@ sent data to Influxdb"), 1);

    const std::vector<sim::LoggedRequest> log = vcenter.requests();
    auto sent = query_perfs(log);
    if (c.queries != 0) {
      EXPECT_EQ(sent.size(), c.queries);
    } else {
      EXPECT_GT(sent.size(), 2u);
    }
    std::string session = sent.empty() ? "" : sent[0]->session;
    for (const sim::LoggedRequest* query : sent) {
      EXPECT_EQ(query->status, 200);
      EXPECT_EQ(query->session, session);  // one session for all of them
    }

    auto posts = (*influx)->requests();
    if (c.posts != 0) {
      EXPECT_EQ(posts.size(), c.posts);
    } else {
      EXPECT_GT(posts.size(), 2u);
    }
    std::string written;
    for (const auto& post : posts) {
      if (c.body > 0) {
        EXPECT_LE(post.body.size(), static_cast<size_t>(c.body));
      }
      written += post.body;
    }
    EXPECT_EQ(static_cast<size_t>(std::count(written.begin(), written.end(), '\n')), lines);
    EXPECT_EQ(count_lines(written, "virtualmachine"), size_t{kVms});
    EXPECT_EQ(count_lines(written, "hostsystem"), size_t{kHosts});
    EXPECT_EQ(count_lines(written, "net"), 2u * kVms);
  }
}

// Past both limits of default servers' kind, with a real influxd holding to its own: every
// point is stored.
TEST(RequestLimits, RealInfluxdStoresEveryPointOfASplitPass) {
  auto influx = testsupport::InfluxServer::start({.max_body_size = 2000});
  ASSERT_TRUE(influx) << influx.error();
  ASSERT_TRUE((*influx)->create_database("vc"));
  sim::Simulator vcenter = start_vcenter(300, 20000);
  Outcome got = run_pass(vcenter, (*influx)->address(), 300, 20000, 2000);
  EXPECT_EQ(normalised_lines(got.err), std::vector<std::string>{});
  EXPECT_EQ(count_of(normalised_lines(got.out), "@ sent data to Influxdb"), 1);
  EXPECT_GT(query_perfs(vcenter.requests()).size(), 2u);
  for (auto [measurement, points] :
       {std::pair{"virtualmachine", kVms}, {"hostsystem", kHosts}, {"net", 2 * kVms}}) {
    auto answer = (*influx)->query_json(
        std::string("SELECT COUNT(*) FROM ") + measurement + " GROUP BY *", "vc");
    ASSERT_TRUE(answer) << answer.error();
    int stored = 0;
    for (const auto& series : (*answer)["results"][0].value("series", json::array())) {
      stored += series["values"][0][1].get<int>();
    }
    EXPECT_EQ(stored, points) << measurement;
  }
}

// A failing query among several ends the run as one failing query does: its two lines, nothing
// written.
TEST(RequestLimits, SecondQueryFailingWritesNothing) {
  std::string scenario = kScenario;
  scenario.insert(scenario.rfind('}'),
                  R"(, "faults": [{"method": "QueryPerf", "nth": 2, "kind": "soap_fault",
                                  "faultstring": "A general system error occurred: busy"}])");
  sim::Simulator vcenter = start_vcenter(300, 0, scenario);
  auto influx = CaptureServer::start();
  ASSERT_TRUE(influx) << influx.error();
  Outcome got = run_pass(vcenter, (*influx)->url(), 300, 0, 0);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(
      normalised_lines(got.err),
      (std::vector<std::string>{"@ Could not request perfs from vcenter: " + vcenter.hostport(),
                                "@ Error:  A general system error occurred: busy"}));
  EXPECT_EQ(count_of(normalised_lines(got.out), "@ sent data to Influxdb"), 0);
  EXPECT_EQ(query_perfs(vcenter.requests()).size(), 2u);
  EXPECT_EQ((*influx)->request_count(), 0u);
  EXPECT_EQ(logouts(vcenter), 2);
}

// The second of several POSTs refused: as too large, its lines go again in smaller POSTs and the
// pass reports success;
// otherwise its error is logged as a failed write is, no success is claimed, and the later parts
// are still sent.
TEST(RequestLimits, SecondPostRefused) {
  sim::Simulator vcenter = start_vcenter(0, 0);
  struct Case {
    const char* name;
    Answer second;
    std::vector<std::string> err = {};
    int successes = 0;
  } cases[] = {
      {.name = "too large",
       .second = {.status = 413, .body = "{\"error\":\"Request Entity Too Large\"}\n"},
       .successes = 1},
      {.name = "failed",
       .second = {.status = 500, .body = "{\"error\":\"timeout\"}\n"},
       .err = {"@ {\"error\":\"timeout\"}", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto influx = CaptureServer::start({.answers = {Answer{}, c.second, Answer{}}});
    ASSERT_TRUE(influx) << influx.error();
    Outcome got = run_pass(vcenter, (*influx)->url(), 0, 0, 1500);
    EXPECT_EQ(normalised_lines(got.err), c.err);
    EXPECT_EQ(count_of(normalised_lines(got.out), "@ sent data to Influxdb"), c.successes);
    auto posts = (*influx)->requests();
    ASSERT_GE(posts.size(), 4u);
    std::string taken = posts[0].body;  // every part answered 204
    for (size_t i = 2; i < posts.size(); ++i) taken += posts[i].body;
    if (c.successes == 1) {
      std::string after;
      for (size_t i = 2; i < posts.size(); ++i) after += posts[i].body;
      EXPECT_TRUE(after.starts_with(posts[1].body));
    }
    const size_t refused = c.successes == 1 ? 0 : count_lines(posts[1].body, "virtualmachine");
    EXPECT_EQ(count_lines(taken, "virtualmachine"), kVms - refused);
  }
}

}  // namespace
}  // namespace faults
