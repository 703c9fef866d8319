// Passes with InfluxDB.API v2 and v3 into a contract fake of InfluxDB 2 and 3: the requests
// their documentation asks for, and each documented answer as its line and the exit status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "faults/harness.h"
#include "sim/simulator.h"
#include "support/capture_server.h"
#include "support/influx_contract.h"

namespace faults {
namespace {

using nlohmann::json;
using testsupport::Answer;
using testsupport::InfluxContract;
using Version = InfluxContract::Version;

constexpr const char* kScenario = R"({
  "inventory": {"datacenters": [{"name": "DC", "hosts": [{"name": "esx1"}],
                                 "vms": [{"name": "vm1", "host": "esx1"}]}]}
})";

struct Case {
  const char* name;
  std::string api = "v2";
  Version server = Version::kInflux2;
  json influx = json::object();  // keys over the defaults below
  std::vector<Answer> queued = {};
  uint64_t server_limit = 10 * 1024 * 1024;
  std::vector<std::string> err = {};  // patterns; empty: the write succeeded
  int status = 3;
  size_t requests = 1;
};

TEST(InfluxApi, EachDocumentedAnswerGivesItsLineAndExitStatus) {
  auto vcenter = start_simulator(kScenario);
  ASSERT_TRUE(vcenter) << vcenter.error();
  const std::string conflict = R"({"code":"unprocessable entity","message":"failure writing )"
                               R"(points to database: partial write: field type conflict )"
                               R"(dropped=1"})";
  const std::string v3_partial =
      R"({"error":"partial write of line protocol occurred","data":[{"original_line":)"
      R"("virtualmachine,host=x f=1i 1","line_number":2,"error_message":"invalid column type"}]})";
  const std::vector<Case> cases = {
      {.name = "v2 204", .status = 0},
      {.name = "v3 204", .api = "v3", .server = Version::kInflux3, .status = 0},
      {.name = "v2 into InfluxDB 3", .server = Version::kInflux3, .status = 0},
      {.name = "v2 400",
       .queued = {{.status = 400, .body = R"({"code":"invalid","message":"unable to parse"})"}},
       .err = {"@ InfluxDB answered status 400: unable to parse"}},
      {.name = "v2 401",
       .influx = {{"Token", "expired"}},
       .err = {"@ InfluxDB did not accept the token (InfluxDB answered status 401: unauthorized "
               "access): check Token, or the PasswordFile that holds it"}},
      {.name = "v2 403",
       .influx = {{"Token", "tok-read"}},
       .err = {"@ the token may not write to bucket \"vc\" of organization \"ops\" (InfluxDB "
               "answered status 403: insufficient permissions for write): give it write "
               "permission there, or use another token"}},
      {.name = "v2 404",
       .influx = {{"Bucket", "weekly"}},
       .err = {"@ organization \"ops\" or bucket \"weekly\" not found (InfluxDB answered status "
               "404: bucket \"weekly\" not found): check Org and Bucket"}},
      {.name = "v2 413 always",
       .server_limit = 0,
       .err = {"@ {E} points not written: InfluxDB refused even a body of {E} bytes as too "
               "large: InfluxDB answered status 413: unable to read data: points batch is too "
               "large"}},
      {.name = "v2 422 dropped=1",
       .queued = {{.status = 422, .body = conflict}},
       .err = {"@ 1 of {E} points not written (InfluxDB answered status 422: failure writing "
               "points to database: partial write: field type conflict dropped=1)"}},
      {.name = "v3 400 with data",
       .api = "v3",
       .server = Version::kInflux3,
       .queued = {{.status = 400, .body = v3_partial}},
       .err = {"@ 1 of {E} points not written (InfluxDB answered status 400: partial write of "
               "line protocol occurred: line 2: invalid column type)"}},
      {.name = "v2 429 without Retry-After",
       .queued = {{.status = 429, .body = R"({"code":"too many requests","message":"limit"})"}},
       .err = {"@ InfluxDB answered status 429: limit"}},
      {.name = "v2 503 with Retry-After 0",
       .queued = {{.status = 503, .headers = {{"Retry-After", "0"}}}},
       .status = 0,
       .requests = 2},
      {.name = "unknown API",
       .api = "v4",
       .err = {"@ Could not connect to InfluxDB",
               "@ the InfluxDB API \"v4\" is none of \"v1\", \"v2\" and \"v3\"",
               "@ No InfluxDB client: the points were not written"},
       .requests = 0},
      {.name = "v2 without Org",
       .influx = {{"Org", ""}},
       .err = {"@ Could not connect to InfluxDB", "@ the InfluxDB API \"v2\" needs an Org",
               "@ No InfluxDB client: the points were not written"},
       .requests = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InfluxContract contract({.version = c.server, .max_body = c.server_limit});
    for (const Answer& answer : c.queued) contract.queue(answer);
    auto influx = testsupport::CaptureServer::start(contract.options());
    ASSERT_TRUE(influx) << influx.error();
    TempDir dir;
    json config = base_config({vcenter_entry(*vcenter)}, (*influx)->url());
    config["FailureExitStatus"] = 3;
    config["InfluxDB"] = {{"Hostname", (*influx)->url()},
                          {"API", c.api},
                          {"Org", "ops"},
                          {"Database", "vc"},
                          {"Token", "tok-write"}};
    config["InfluxDB"].update(c.influx);
    Outcome got = run_collector(dir, config, {.ca_files = {vcenter->ca_file()}});
    EXPECT_EQ(got.status, c.status);
    const std::vector<std::string> out = normalised_lines(got.out);
    const bool sent = std::ranges::find(out, "@ sent data to Influxdb") != out.end();
    EXPECT_EQ(sent, c.err.empty());
    EXPECT_TRUE(lines_match(normalised_lines(got.err), c.err, "[0-9]+"));
    auto requests = (*influx)->requests();
    if (c.server_limit != 0) {
      EXPECT_EQ(requests.size(), c.requests);
    }
    if (requests.empty()) continue;
    const auto& request = requests.front();
    const bool v3 = c.api == "v3";
    EXPECT_EQ(request.request_line, v3 ? "POST /api/v3/write_lp?db=vc&precision=second HTTP/1.1"
                                       : "POST /api/v2/write?org=ops&bucket=" +
                                             c.influx.value("Bucket", std::string("vc")) +
                                             "&precision=s HTTP/1.1");
    EXPECT_EQ(request.header("Authorization"),
              std::string(v3 ? "Bearer " : "Token ") + c.influx.value("Token", "tok-write"));
    EXPECT_EQ(request.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(request.body.starts_with("hostsystem,") ||
                request.body.starts_with("virtualmachine,"))
        << request.body;
    if (c.status == 0) {
      EXPECT_EQ(contract.stored().size(),
                static_cast<size_t>(std::ranges::count(request.body, '\n')));
    }
  }
}

}  // namespace
}  // namespace faults
