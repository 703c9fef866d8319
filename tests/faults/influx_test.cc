// InfluxDB refusing or failing the write: the program prints the error text alone on stderr,
// claims no success and ends normally.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"
#include "support/influx_server.h"

namespace faults {
namespace {

using nlohmann::json;

constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [{"name": "DC", "hosts": [{"name": "esx1"}],
                                 "vms": [{"name": "vm1", "host": "esx1"}]}]}
})";

// The pass against one healthy vCenter and the given InfluxDB configuration.
struct Pass {
  Outcome got;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

Pass run_pass(const sim::Simulator& vcenter, const json& influx) {
  TempDir dir;
  json config = base_config({vcenter_entry(vcenter)}, "");
  config["InfluxDB"] = influx;
  Pass pass;
  pass.got = run_collector(dir, config, {.ca_files = {vcenter.ca_file()}});
  pass.out = normalised_lines(pass.got.out);
  pass.err = normalised_lines(pass.got.err);
  return pass;
}

// The stdout of a pass whose write failed, after the start line.
std::vector<std::string> failed_write_out(const sim::Simulator& vcenter, bool client) {
  const std::string host = vcenter.hostport();
  std::vector<std::string> out = {"@ Starting : vc2influx", "@ connecting to vcenter: " + host};
  if (client) out.insert(out.end(), {"@ Successfully connected to Influx", ""});
  out.insert(out.end(), {"@ Querying vcenter", "@ Setting up query inventory of vcenter:  " + host,
                         "@ connecting to vcenter: " + host, "<dump>"});
  return out;
}

TEST(InfluxWrite, RefusalIsTheErrorTextAlone) {
  auto vcenter = start_simulator(kScenario);
  ASSERT_TRUE(vcenter) << vcenter.error();
  const std::string partial =
      "{\"error\":\"partial write: unable to parse 'x y': invalid field format dropped=1\"}\n";
  struct Case {
    int status;
    std::string body;
    std::vector<std::string> err;  // patterns
  };
  const std::vector<Case> cases = {
      {400, partial, {"@ " + partial.substr(0, partial.size() - 1), ""}},
      {401, "{\"error\":\"authorization failed\"}", {"@ {\"error\":\"authorization failed\"}"}},
      {404,
       "{\"error\":\"database not found: \\\"vc\\\"\"}",
       {"@ {\"error\":\"database not found: \\\"vc\\\"\"}"}},
      {500, "{\"error\":\"timeout\"}", {"@ {\"error\":\"timeout\"}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto influx = testsupport::CaptureServer::start(
        {.answers = {{.status = c.status,
                      .headers = {{"Content-Type", "application/json"}},
                      .body = c.body}}});
    ASSERT_TRUE(influx) << influx.error();
    Pass pass = run_pass(*vcenter, {{"Hostname", (*influx)->url()}, {"Database", "vc"}});
    EXPECT_EQ(pass.got.status, 0);
    EXPECT_TRUE(lines_match(pass.out, failed_write_out(*vcenter, true)));
    EXPECT_TRUE(lines_match(pass.err, c.err));
    EXPECT_EQ((*influx)->request_count(), 1u);
  }
}

// A server that refuses even small bodies as too large ends the write soon, with one line that
// counts the points not written.
TEST(InfluxWrite, TooLargeForEveryPartEndsTheWriteWithOneLine) {
  auto vcenter = start_simulator(kScenario);
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::CaptureServer::start({.answers = {{.status = 413}}});
  ASSERT_TRUE(influx) << influx.error();
  Pass pass = run_pass(*vcenter, {{"Hostname", (*influx)->url()}, {"Database", "vc"}});
  EXPECT_EQ(pass.got.status, 0);
  EXPECT_TRUE(lines_match(pass.out, failed_write_out(*vcenter, true)));
  auto requests = (*influx)->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_LE(requests.size(), 30u);  // the halvings down to 1 KiB, then its lines one at a time
  const std::string& first = requests[0].body;
  const auto lines = static_cast<size_t>(std::count(first.begin(), first.end(), '\n'));
  EXPECT_TRUE(lines_match(pass.err,
                          {"@ " + std::to_string(lines) +
                           " points not written: InfluxDB refused even a body of {E} "
                           "bytes as too large: InfluxDB answered status 413 without "
                           "a body"},
                          "[0-9]+"));
}

TEST(InfluxWrite, UnreachableOrRefusedAddress) {
  auto vcenter = start_simulator(kScenario);
  ASSERT_TRUE(vcenter) << vcenter.error();
  RefusingPort refusing;
  // Reads the request, then hangs up without a word.
  auto closing = testsupport::CaptureServer::start({.answers = {{.close_without_answer = true}}});
  ASSERT_TRUE(closing) << closing.error();
  struct Case {
    std::string address;
    bool client;
    std::vector<std::string> err;
    std::string error;
  };
  const std::vector<Case> cases = {
      {refusing.url(),
       true,
       {"@ {E}"},
       R"(Post "http://127\.0\.0\.1:\d+/write\?db=vc&precision=s&rp=&consistency=": )"
       R"(Couldn't connect to server.*)"},
      {"{closing}",
       true,
       {"@ {E}"},
       R"(Post "http://127\.0\.0\.1:\d+/write\?db=vc&precision=s&rp=&consistency=": .+)"},
      // No client at all: the collection run still ends normally and says why nothing went out.
      {"ftp://127.0.0.1:1",
       false,
       {"@ Could not connect to InfluxDB",
        "@ Unsupported protocol scheme: ftp, your address must start with http:// or https://",
        "@ No InfluxDB client: the points were not written"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string address = c.address == "{closing}" ? (*closing)->url() : c.address;
    Pass pass = run_pass(*vcenter, {{"Hostname", address}, {"Database", "vc"}});
    EXPECT_EQ(pass.got.status, 0);
    EXPECT_TRUE(lines_match(pass.out, failed_write_out(*vcenter, c.client)));
    EXPECT_TRUE(lines_match(pass.err, c.err, c.error));
  }
}

TEST(InfluxWrite, RealServerRefusesWrongPasswordAndMissingDatabase) {
  auto vcenter = start_simulator(kScenario);
  ASSERT_TRUE(vcenter) << vcenter.error();
  auto influx = testsupport::InfluxServer::start({.auth = true});
  ASSERT_TRUE(influx) << influx.error();
  ASSERT_TRUE((*influx)->create_database("vc"));
  const std::string user = (*influx)->options().admin_user;
  const std::string password = (*influx)->options().admin_password;
  struct Case {
    std::string password;
    std::string database;
    std::vector<std::string> err;
  };
  const std::vector<Case> cases = {
      {"wrong-" + password, "vc", {"@ {\"error\":\"authorization failed\"}", ""}},
      {password, "missing", {"@ {\"error\":\"database not found: \\\"missing\\\"\"}", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.database);
    Pass pass = run_pass(*vcenter, {{"Hostname", (*influx)->address()},
                                    {"Username", user},
                                    {"Password", c.password},
                                    {"Database", c.database}});
    EXPECT_EQ(pass.got.status, 0);
    EXPECT_TRUE(lines_match(pass.out, failed_write_out(*vcenter, true)));
    EXPECT_TRUE(lines_match(pass.err, c.err));
  }
  auto stored = (*influx)->query_json("SELECT * FROM /.*/", "vc");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE((*stored)["results"][0].contains("series")) << stored->dump();
}

}  // namespace
}  // namespace faults
