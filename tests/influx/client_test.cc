#include "influx/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "influx/api.h"
#include "support/capture_server.h"
#include "support/gzip.h"
#include "support/process.h"
#include "support/raw_http.h"
#include "util/server_text.h"
#include "util/text.h"

namespace influx {
namespace {

using testsupport::Answer;
using testsupport::CaptureServer;

const char kSchemeHint[] = ", your address must start with http:// or https://";

TEST(MakeClient, AcceptsHttpAddressesAndRefusesOthersWithoutShowingPasswords) {
  struct Case {
    std::string address;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"http://localhost:8086", ""},
      {"https://influx.example.com:8086/base?u=1#top", ""},
      {"HTTP://[::1]:8086", ""},
      {"http://u:p%40ss@h:8086", ""},
      {"localhost:8086", std::string("Unsupported protocol scheme: localhost") + kSchemeHint},
      {"", std::string("Unsupported protocol scheme: ") + kSchemeHint},
      {"ftp://x", std::string("Unsupported protocol scheme: ftp") + kSchemeHint},
      {"Influx.Example:8086",
       std::string("Unsupported protocol scheme: influx.example") + kSchemeHint},
      {"//h:8086", std::string("Unsupported protocol scheme: ") + kSchemeHint},
      {"10.0.0.1:8086", "parse \"10.0.0.1:8086\": first path segment in URL cannot contain colon"},
      {"1user:secret@h:8086",
       "parse \"1user:xxxxx@h:8086\": first path segment in URL cannot contain colon"},
      {":8086", "parse \":8086\": missing protocol scheme"},
      {"http://u:secret@h:80a", "parse \"http://u:xxxxx@h:80a\": invalid port \":80a\" after host"},
      {"http://u:se%zzcret@h",
       "parse \"http://u:xxxxx@h\": invalid URL escape in user information"},
      {"http://h/%zz", "parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {"http://[::1:8086", "parse \"http://[::1:8086\": missing ']' in host"},
      {"http://h:8086/\n", "parse \"http://h:8086/\\n\": invalid control character in URL"},
  };
  for (const auto& c : cases) {
    auto client = make_client({.address = c.address,
                               .database = "vc metrics",
                               .username = "user",
                               .password = "password"});
    if (c.error.empty()) {
      EXPECT_TRUE(client) << c.address << ": " << client.error();
    } else {
      ASSERT_FALSE(client) << c.address;
      EXPECT_EQ(client.error(), c.error);
      EXPECT_THAT(client.error(), ::testing::Not(::testing::HasSubstr("secret")));
    }
  }
}

TEST(MakeClient, SendsNothing) {
  auto server = CaptureServer::start();
  ASSERT_TRUE(server) << server.error();
  ASSERT_TRUE(make_client(
      {.address = (*server)->url(), .database = "vc metrics", .username = "u", .password = "p"}));
  EXPECT_EQ((*server)->connection_count(), 0u);
}

Batch two_points() {
  Batch batch;
  batch.add(Point{"cpu", {{"host", "vc01"}}, {{"usage", 20}}, 1'000'000'000});
  batch.add(Point{"mem", {}, {{"used", -1}}, 2'000'000'000});
  return batch;
}

TEST(Write, PostsTheBatchToTheWritePathWithTheQueryOfTheAddress) {
  auto server = CaptureServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string base = (*server)->url();
  const std::string ours = "db=vc%20metrics&precision=s&rp=&consistency=";
  struct Case {
    std::string address;
    std::string target;
  };
  const Case cases[] = {
      {base, "/write?" + ours},
      {base + "/", "/write?" + ours},
      {base + "/influx/api?x=1&y=a%20b", "/write?x=1&y=a%20b&" + ours},
      // The batch's own settings win over those the address names.
      {base + "?db=other&rp=weekly&precision=ns&Consistency=all", "/write?Consistency=all&" + ours},
      {base + "/p?#frag", "/write?" + ours},
  };
  Batch batch = two_points();
  for (const auto& c : cases) {
    auto writer = make_client({.address = c.address, .database = "vc metrics"});
    ASSERT_TRUE(writer) << writer.error();
    auto written = (*writer)->write(batch);
    EXPECT_TRUE(written) << written.error().front();
  }
  auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].request_line, "POST " + cases[i].target + " HTTP/1.1")
        << cases[i].address;
    EXPECT_EQ(requests[i].body, "cpu,host=vc01 usage=20i 1\nmem used=-1i 2\n");
  }
}

TEST(Write, SendsAnEmptyContentTypeTheAgentAndBasicAuthOnlyWithAUser) {
  auto server = CaptureServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string port = std::to_string((*server)->port());
  struct Case {
    std::string address;
    std::string user;
    std::string password;
    std::optional<std::string> authorization;
  };
  const Case cases[] = {
      {(*server)->url(), "", "ignored", std::nullopt},
      {(*server)->url(), "admin", "s3:cr et", "Basic " + testsupport::base64("admin:s3:cr et")},
      {(*server)->url(), "admin", "", "Basic " + testsupport::base64("admin:")},
      // Credentials in the address count when no user is configured, and go in the header.
      {"http://bob:p%40ss@127.0.0.1:" + port, "", "", "Basic " + testsupport::base64("bob:p@ss")},
      {"http://bob:p%40ss@127.0.0.1:" + port, "admin", "x",
       "Basic " + testsupport::base64("admin:x")},
  };
  for (const auto& c : cases) {
    auto writer = make_client({.address = c.address,
                               .database = "vc metrics",
                               .username = c.user,
                               .password = c.password});
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_TRUE((*writer)->write(two_points()));
  }
  auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    SCOPED_TRACE(cases[i].user + " " + cases[i].address);
    EXPECT_THAT(request.raw, ::testing::HasSubstr("\r\nContent-Type:\r\n"));
    EXPECT_EQ(request.header("User-Agent"), "InfluxDBClient");
    EXPECT_EQ(request.header("Authorization"), cases[i].authorization);
    EXPECT_EQ(request.header("Content-Length"), std::to_string(two_points().body().size()));
    EXPECT_EQ(request.header("Expect"), std::nullopt);
  }
}

// InfluxDB 2 and 3 take a token; it replaces every other credential, those of the address too.
TEST(Write, SendsATokenInsteadOfBasicAuth) {
  auto server = CaptureServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string port = std::to_string((*server)->port());
  const std::string token = "tK9-_=/+.aBc";
  struct Case {
    std::string address;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {(*server)->url(), "", ""},
      {(*server)->url(), "admin", "secret"},
      {"http://bob:secret@127.0.0.1:" + port, "", ""},
  };
  for (const auto& c : cases) {
    auto writer = make_client({.address = c.address,
                               .database = "vc metrics",
                               .username = c.user,
                               .password = c.password,
                               .token = token});
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_TRUE((*writer)->write(two_points()));
  }
  auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  const std::string length = std::to_string(two_points().body().size());
  for (const auto& request : requests) {
    EXPECT_EQ(request.request_line,
              "POST /write?db=vc%20metrics&precision=s&rp=&consistency= HTTP/1.1");
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:" + port},
        {"Accept", "*/*"},
        {"Content-Type", ""},
        {"User-Agent", "InfluxDBClient"},
        {"Authorization", "Token " + token},
        {"Content-Length", length}};
    EXPECT_EQ(request.headers, headers);
    EXPECT_THAT(request.raw, ::testing::Not(::testing::HasSubstr("secret")));
  }
}

// A line break in the token would end the header and start another.
TEST(MakeClient, RefusesATokenWithControlCharacters) {
  for (const std::string& token :
       std::vector<std::string>{"ab\r\nX-Evil: 1", "ab\n", std::string("a\0b", 3), "a\x7f"}) {
    auto client =
        make_client({.address = "http://127.0.0.1:1", .database = "vc metrics", .token = token});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), "the InfluxDB token holds a control character");
  }
}

// No server takes a header line of a megabyte, and libcurl would call it running out of memory.
TEST(MakeClient, RefusesATokenTooLongForAHeaderNamingItsLength) {
  EXPECT_TRUE(make_client({.address = "http://127.0.0.1:1",
                           .database = "vc metrics",
                           .token = std::string(64 * 1024, 't')}));
  auto client = make_client({.address = "http://127.0.0.1:1",
                             .database = "vc metrics",
                             .token = std::string(1'000'000, 't')});
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(),
            "the InfluxDB token is 1000000 bytes long, more than the 65536 a request header may "
            "hold");
}

TEST(Write, SucceedsOn200And204AndOtherwiseReportsTheBody) {
  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {204, "", ""},
      {200, "{\"results\":[]}", ""},
      {400, "{\"error\":\"unable to parse 'x': missing fields\"}\n",
       "{\"error\":\"unable to parse 'x': missing fields\"}\n"},
      {401, "{\"error\":\"authorization failed\"}", "{\"error\":\"authorization failed\"}"},
      {404, "{\"error\":\"database not found: \\\"vc\\\"\"}",
       "{\"error\":\"database not found: \\\"vc\\\"\"}"},
      {500, "100% %s broken\r\nsecond line", "100% %s broken\r\nsecond line"},
      {502, "", "InfluxDB answered status 502 without a body"},
      // A body of blanks says no more than none.
      {401, "\n", "InfluxDB answered status 401 without a body"},
      {500, " \r\n\t ", "InfluxDB answered status 500 without a body"},
  };
  testsupport::CaptureOptions options;
  options.answers.clear();
  for (const auto& c : cases) options.answers.push_back(Answer{c.status, {}, c.body});
  auto server = CaptureServer::start(options);
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client({.address = (*server)->url(), .database = "vc metrics"});
  ASSERT_TRUE(writer);
  for (const auto& c : cases) {
    auto written = (*writer)->write(two_points());
    if (c.error.empty()) {
      EXPECT_TRUE(written) << c.status << ": " << written.error().front();
    } else {
      ASSERT_FALSE(written) << c.status;
      EXPECT_EQ(written.error().front(), c.error);
    }
  }
  // One client keeps its connection for all writes.
  EXPECT_EQ((*server)->connection_count(), 1u);
}

// A batch of lines of differing lengths.
Batch varied_points(int count) {
  Batch batch;
  for (int i = 0; i < count; ++i) {
    batch.add(Point{"cpu",
                    {{"name", "vm" + std::string(static_cast<size_t>(i % 7), 'x')}},
                    {{"usage", i * 1000}},
                    int64_t{i} * 1'000'000'000});
  }
  return batch;
}

// A body larger than the limit goes as the fewest POSTs that stay within it, cut at line ends, in
// batch order; a line longer than the limit goes alone.
TEST(Write, SplitsABodyPastTheLimitAtLineEnds) {
  const Batch batch = varied_points(50);
  const std::string& body = batch.body();
  struct Case {
    const char* name;
    uint64_t limit;
    size_t posts;  // 0: more than two
  } cases[] = {
      {"just within", body.size(), 1},
      {"just past", body.size() - 1, 2},
      {"far past", body.size() / 9, 0},
      {"below a line", 10, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = CaptureServer::start();
    ASSERT_TRUE(server) << server.error();
    auto writer = make_client(
        {.address = (*server)->url(), .database = "vc metrics", .max_body_size = c.limit});
    ASSERT_TRUE(writer);
    EXPECT_TRUE((*writer)->write(batch));
    auto requests = (*server)->requests();
    if (c.posts != 0) {
      EXPECT_EQ(requests.size(), c.posts);
    } else {
      EXPECT_GT(requests.size(), 2u);
    }
    std::string joined;
    for (size_t i = 0; i < requests.size(); ++i) {
      const std::string& part = requests[i].body;
      ASSERT_TRUE(part.ends_with('\n'));
      if (c.limit >= 100) {
        EXPECT_LE(part.size(), c.limit);
      }
      if (i + 1 < requests.size()) {  // the next line would not have fitted
        const std::string& next = requests[i + 1].body;
        EXPECT_GT(part.size() + next.find('\n') + 1, c.limit);
      }
      joined += part;
    }
    EXPECT_EQ(joined, body);
  }
}

// A part refused otherwise than as too large is reported with InfluxDB's text, and the later
// parts still go.
TEST(Write, GoesOnPastAFailedPart) {
  const Batch batch = varied_points(40);
  const std::string& body = batch.body();
  auto server = CaptureServer::start(
      {.answers = {Answer{}, Answer{.status = 500, .body = "{\"error\":\"timeout\"}\n"},
                   Answer{}}});
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client({.address = (*server)->url(),
                             .database = "vc metrics",
                             .max_body_size = body.size() / 3 + 10});
  ASSERT_TRUE(writer);
  auto written = (*writer)->write(batch);
  ASSERT_FALSE(written);
  ASSERT_EQ(written.error().size(), 1u);
  EXPECT_EQ(written.error().front(), "{\"error\":\"timeout\"}\n");
  auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body + requests[1].body + requests[2].body, body);
}

// Lines of about the collector's length (100 to 160 bytes) added until the body holds `bytes`.
void add_lines(Batch& batch, size_t bytes) {
  for (int i = 0; batch.body().size() < bytes; ++i) {
    batch.add(Point{"net",
                    {{"host", "vc01"},
                     {"instance", "vmnic" + std::to_string(i)},
                     {"name", "vm-" + std::string(static_cast<size_t>(i % 61), 'x')}},
                    {{"net_bytesrx_average", i}},
                    1'700'000'000'000'000'000});
  }
}

Batch batch_of(size_t bytes) {
  Batch batch;
  add_lines(batch, bytes);
  return batch;
}

// Behind any limit down to a few KiB the batch is stored whole, in order, each line once, with
// about as many POSTs as the limit needs; a server that refuses everything ends the write soon
// with one error that counts the points not written.
TEST(Write, FindsTheServersLimitAndStoresEveryLineOnce) {
  constexpr uint64_t KiB = 1024;
  constexpr uint64_t MiB = 1024 * KiB;
  const Batch small = batch_of(3 * MiB);
  const Batch large = batch_of(27'000'000);
  const std::string huge_text(1'000'000, 'x');
  struct Case {
    const char* name;
    const Batch& batch;
    testsupport::BodyLimitServer server;
    uint64_t smallest_limit;  // 0: the server takes nothing
  } cases[] = {
      {"4 KiB", small, {{{0, 4 * KiB}}}, 4 * KiB},
      {"1 MiB", small, {{{0, MiB}}}, MiB},
      {"10 MiB", large, {{{0, 10 * MiB}}}, 10 * MiB},
      {"25 MB", large, {{{0, 25'000'000}}}, 25'000'000},
      {"falling mid-write", large, {{{0, 10 * MiB}, {8, 300 * KiB}}}, 300 * KiB},
      {"rising mid-write", small, {{{0, 64 * KiB}, {30, MiB}}}, 64 * KiB},
      {"always 413", small, {{{0, 0}}}, 0},
      {"always 413 with a huge body", small, {{{0, 0}}, huge_text}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = CaptureServer::start(c.server.options());
    ASSERT_TRUE(server) << server.error();
    auto writer = make_client({.address = (*server)->url(), .database = "vc metrics"});
    ASSERT_TRUE(writer);
    auto written = (*writer)->write(c.batch);
    const std::string& body = c.batch.body();
    auto requests = (*server)->requests();
    if (c.smallest_limit == 0) {
      ASSERT_FALSE(written);
      ASSERT_EQ(written.error().size(), 1u);
      const std::string& error = written.error().front();
      EXPECT_THAT(error, ::testing::StartsWith(std::to_string(c.batch.size()) +
                                               " points not written: InfluxDB refused even a "
                                               "body of "));
      EXPECT_THAT(error, ::testing::HasSubstr(" bytes as too large: "));
      EXPECT_LE(error.size(), 66 * KiB);
      // The halvings down to 1 KiB, then that body's lines one at a time.
      EXPECT_LE(requests.size(), 30u);
      continue;
    }
    EXPECT_TRUE(written) << written.error().front();
    EXPECT_TRUE(c.server.stored(requests) == body);
    const uint64_t needed = (body.size() + c.smallest_limit - 1) / c.smallest_limit;
    EXPECT_LE(requests.size(), needed * 6 / 5 + 40);
  }
}

// A line alone past the server's limit is reported with the server's text and skipped; the
// lines around it are stored.
TEST(Write, SkipsALineTooLargeOnItsOwn) {
  Batch batch = batch_of(40 * 1024);
  batch.add(Point{"net", {{"name", std::string(9000, 'y')}}, {{"x", 1}}, 0});
  const std::string line_end = batch.body();
  add_lines(batch, 60 * 1024);
  const std::string line = line_end.substr(line_end.rfind('\n', line_end.size() - 2) + 1);
  std::string others = batch.body();
  others.erase(line_end.size() - line.size(), line.size());
  testsupport::BodyLimitServer limited{{{0, 8 * 1024}}, "{\"error\":\"Request Entity Too Large\"}"};
  auto server = CaptureServer::start(limited.options());
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client({.address = (*server)->url(), .database = "vc metrics"});
  ASSERT_TRUE(writer);
  auto written = (*writer)->write(batch);
  ASSERT_FALSE(written);
  ASSERT_EQ(written.error().size(), 1u);
  EXPECT_EQ(written.error().front(), "{\"error\":\"Request Entity Too Large\"}");
  EXPECT_TRUE(limited.stored((*server)->requests()) == others);
}

// A server (or a proxy's rule) that refuses, as too large, any body holding certain lines: each
// such line is reported alone with the server's text and skipped, every other line is stored
// once, in order, within the bound of refusals, wherever the lines stand and however short.
TEST(Write, ALineRefusedForWhatItHoldsCostsThatLineAlone) {
  const Batch batch = [] {
    Batch b;
    for (int i = 0; i < 20'000; ++i) {
      const std::string name = i == 1234 ? std::string(3000, 'z') : "vm-" + std::to_string(i);
      b.add(Point{"cpu", {{"host", "vc01"}, {"name", name}}, {{"usage_average", i}}, 0});
    }
    return b;
  }();
  std::vector<std::string> lines;
  for (std::string_view rest = batch.body(); !rest.empty();) {
    lines.emplace_back(rest.substr(0, rest.find('\n') + 1));
    rest.remove_prefix(lines.back().size());
  }
  const std::string kRefusal = "{\"error\":\"Request Entity Too Large\"}";
  struct Case {
    const char* name;
    std::vector<size_t> refused;  // the lines refused, by index
  } cases[] = {
      {"one in the middle", {7657}},
      {"the first", {0}},
      {"the last", {19'999}},
      {"the one before the last", {19'998}},
      {"a long one", {1234}},
      {"two far apart", {3000, 16'000}},
      {"an object's neighbouring lines", {11'000, 11'001, 11'002, 11'003}},
      {"the first object's lines", {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string wanted;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (std::ranges::find(c.refused, i) == c.refused.end()) wanted += lines[i];
    }
    const auto refuses = [&](const std::string& body) {
      return std::ranges::any_of(
          c.refused, [&](size_t i) { return body.find(lines[i]) != std::string::npos; });
    };
    auto server = CaptureServer::start({.answer_for = [&](const testsupport::CapturedRequest& r) {
      return refuses(r.body) ? Answer{.status = 413, .body = kRefusal} : Answer{};
    }});
    ASSERT_TRUE(server) << server.error();
    auto writer = make_client({.address = (*server)->url(), .database = "vc metrics"});
    ASSERT_TRUE(writer);
    auto written = (*writer)->write(batch);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::vector<std::string>(c.refused.size(), kRefusal));
    std::string stored;
    size_t refusals = 0;
    for (const auto& request : (*server)->requests()) {
      if (refuses(request.body)) {
        ++refusals;
      } else {
        stored += request.body;
      }
    }
    EXPECT_TRUE(stored == wanted);
    EXPECT_LT(refusals, 48u);
  }
}

TEST(Write, ReportsTransportFailuresWithoutCredentials) {
  const std::string refused = "127.0.0.1:" + std::to_string(testsupport::free_port());
  testsupport::CaptureOptions silent;
  silent.answers = {Answer{.close_without_answer = true}};
  auto server = CaptureServer::start(silent);
  ASSERT_TRUE(server) << server.error();
  // A 204 whose headers never end is no success.
  auto cut = CaptureServer::start(
      {.answers = {Answer{.raw = "HTTP/1.1 204 No Content\r\nContent-Length: 100\r\n"}}});
  ASSERT_TRUE(cut) << cut.error();
  const std::string target = "/write?db=vc%20metrics&precision=s&rp=&consistency=";
  struct Case {
    std::string address;
    std::string error_start;
  };
  const Case cases[] = {
      {"http://admin:secret@" + refused,
       "Post \"http://" + refused + target + "\": Couldn't connect to server"},
      {(*server)->url(), "Post \"" + (*server)->url() + target + "\": Server returned nothing"},
      {(*cut)->url(),
       "Post \"" + (*cut)->url() + target + "\": answer cut off before the end of its headers"},
  };
  for (const auto& c : cases) {
    auto writer = make_client({.address = c.address, .database = "vc metrics"});
    ASSERT_TRUE(writer) << writer.error();
    auto written = (*writer)->write(two_points());
    ASSERT_FALSE(written) << c.address;
    EXPECT_THAT(written.error().front(), ::testing::StartsWith(c.error_start));
    EXPECT_THAT(written.error().front(), ::testing::Not(::testing::HasSubstr("secret")));
  }
}

// An error body is read no further than its kept text: one that promises more and then stays
// silent (or never ends) gives its status and text at once, not a transfer timeout.
TEST(Write, StopsReadingAnErrorBodyPastItsKeptText) {
  auto server = CaptureServer::start(
      {.answers = {
           Answer{.status = 500, .body = std::string(1 << 20, 'x'), .missing_bytes = 1 << 30}}});
  ASSERT_TRUE(server) << server.error();
  WriterOptions options{.address = (*server)->url(), .database = "vc"};
  options.settings.progress_timeout_s = 2;
  auto writer = make_client(std::move(options));
  ASSERT_TRUE(writer) << writer.error();
  auto written = (*writer)->write(two_points());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().front(),
            std::string(util::kServerTextLimit, 'x') + " [cut at 65536 bytes]");
}

}  // namespace
}  // namespace influx

namespace influx {
namespace {

// v2 and v3 each their path, parameters and Authorization; the address's own query is kept but
// for the parameters the writer sets itself.
TEST(Write, SpeaksTheConfiguredApi) {
  auto server = CaptureServer::start();
  ASSERT_TRUE(server) << server.error();
  const std::string port = std::to_string((*server)->port());
  struct Case {
    Api api;
    std::string address_query;
    std::string token;
    std::string target;
    std::optional<std::string> authorization;
  };
  const Case cases[] = {
      {Api::kV2, "", "t0k", "/api/v2/write?org=my%20org&bucket=vc%2Fweek&precision=s", "Token t0k"},
      {Api::kV2, "?bucket=x&extra=1&precision=ns", "t0k",
       "/api/v2/write?extra=1&org=my%20org&bucket=vc%2Fweek&precision=s", "Token t0k"},
      {Api::kV3, "", "apiv3_x", "/api/v3/write_lp?db=vc%20metrics&precision=second",
       "Bearer apiv3_x"},
      // InfluxDB 3 may run without authentication.
      {Api::kV3, "?db=other&a=b", "", "/api/v3/write_lp?a=b&db=vc%20metrics&precision=second",
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto writer =
        make_client({.address = "http://u:secret@127.0.0.1:" + port + "/base" + c.address_query,
                     .api = c.api,
                     .database = "vc metrics",
                     .org = "my org",
                     .bucket = "vc/week",
                     .username = "admin",
                     .password = "secret",
                     .token = c.token});
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_TRUE((*writer)->write(two_points()));
  }
  auto requests = (*server)->requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(cases[i].target);
    EXPECT_EQ(requests[i].request_line, "POST " + cases[i].target + " HTTP/1.1");
    std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:" + port},
        {"Accept", "*/*"},
        {"Content-Type", "text/plain; charset=utf-8"},
        {"User-Agent", "InfluxDBClient"}};
    if (cases[i].authorization) headers.emplace_back("Authorization", *cases[i].authorization);
    headers.emplace_back("Content-Length", std::to_string(two_points().body().size()));
    EXPECT_EQ(requests[i].headers, headers);
    EXPECT_EQ(requests[i].body, two_points().body());
    EXPECT_THAT(requests[i].raw, ::testing::Not(::testing::HasSubstr("secret")));
  }
}

TEST(MakeClient, RefusesWhatTheApiNeedsAndLacks) {
  struct Case {
    WriterOptions options;
    std::string error;  // empty: accepted
  };
  const std::string address = "http://127.0.0.1:1";
  const Case cases[] = {
      {{.address = address, .api = Api::kV2, .org = "o", .bucket = "b", .token = "t"}, ""},
      {{.address = address, .api = Api::kV2, .bucket = "b", .token = "t"},
       "the InfluxDB API \"v2\" needs an Org"},
      {{.address = address, .api = Api::kV2, .org = "o", .token = "t"},
       "the InfluxDB API \"v2\" needs a Bucket (or a Database)"},
      {{.address = address, .api = Api::kV2, .org = "o", .bucket = "b", .password = "p"},
       "the InfluxDB API \"v2\" needs a Token (or a PasswordFile holding one)"},
      {{.address = address, .api = Api::kV3, .database = "d"}, ""},
      {{.address = address, .api = Api::kV3, .bucket = "b", .token = "t"},
       "the InfluxDB API \"v3\" needs a Database"},
      {{.address = "localhost:8086", .api = Api::kV3, .database = "d"},
       std::string("Unsupported protocol scheme: localhost") + kSchemeHint},
      // Today's v1 asks nothing more than an address.
      {{.address = address}, ""},
  };
  for (const Case& c : cases) {
    auto client = make_client(c.options);
    if (c.error.empty()) {
      EXPECT_TRUE(client) << client.error();
    } else {
      ASSERT_FALSE(client) << c.error;
      EXPECT_EQ(client.error(), c.error);
    }
  }
}

TEST(ParseApi, TakesTheThreeNamesAndNothingElse) {
  EXPECT_EQ(parse_api(""), Api::kV1);
  EXPECT_EQ(parse_api("v1"), Api::kV1);
  EXPECT_EQ(parse_api("v2"), Api::kV2);
  EXPECT_EQ(parse_api("v3"), Api::kV3);
  for (const char* other : {"V2", "2", "v4", " v2"}) {
    auto api = parse_api(other);
    ASSERT_FALSE(api) << other;
    EXPECT_EQ(api.error(),
              "the InfluxDB API " + util::quote(other) + " is none of \"v1\", \"v2\" and \"v3\"");
  }
}

}  // namespace
}  // namespace influx

namespace influx {
namespace {

// With Compress every POST says gzip and unpacks to lines of the batch, within the limit as the
// lines count it; together, in order, they are exactly the lines a plain writer sends.
TEST(Write, CompressedBodiesUnpackToExactlyThePlainLines) {
  struct Case {
    const char* name;
    uint64_t limit;
    int points;
  } cases[] = {
      {"one body", kDefaultMaxBodySize, 2'000},
      {"several windows", kDefaultMaxBodySize, 120'000},
      {"cut inside the packed blocks", 64 * 1024, 20'000},
      {"empty", kDefaultMaxBodySize, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = CaptureServer::start();
    ASSERT_TRUE(server) << server.error();
    auto writer = make_client({.address = (*server)->url(),
                               .database = "vc",
                               .max_body_size = c.limit,
                               .compress = true});
    ASSERT_TRUE(writer);
    Batch packed = (*writer)->new_batch();
    EXPECT_TRUE(packed.deflated());
    Batch plain;
    for (int i = 0; i < c.points; ++i) {
      const Point point{"virtualmachine",
                        {{"host", "vc01"}, {"name", "vm-" + std::to_string(i)}},
                        {{"cpu_usage_average", i % 977}},
                        int64_t{1'700'000'000} * 1'000'000'000};
      packed.add(point);
      plain.add(point);
    }
    EXPECT_TRUE((*writer)->write(packed));
    std::string joined;
    uint64_t sent = 0;
    for (const auto& request : (*server)->requests()) {
      EXPECT_EQ(request.header("Content-Encoding"), "gzip");
      std::optional<std::string> lines = testsupport::gunzip(request.body);
      ASSERT_TRUE(lines);
      EXPECT_LE(lines->size(), c.limit);
      joined += *lines;
      sent += request.body.size();
    }
    EXPECT_TRUE(joined == plain.body());
    if (c.points >= 20'000) {
      EXPECT_LT(sent, plain.body().size() / 5);
    }
  }
}

}  // namespace
}  // namespace influx

namespace influx {
namespace {

// A proxy that limits the compressed bytes answers 413 as any other: the search cuts the lines
// smaller until their packed bodies pass, and every line is stored once.
TEST(Write, FindsAProxysLimitOnCompressedBodies) {
  const testsupport::BodyLimitServer limited{{{0, 8 * 1024}}};
  auto server = CaptureServer::start(limited.options());
  ASSERT_TRUE(server) << server.error();
  auto writer = make_client({.address = (*server)->url(), .database = "vc", .compress = true});
  ASSERT_TRUE(writer);
  Batch packed = (*writer)->new_batch();
  Batch plain;
  for (int i = 0; i < 60'000; ++i) {
    const Point point{"net",
                      {{"instance", "vmnic" + std::to_string(i % 4)},
                       {"name", "vm-" + std::to_string(i * 7919 % 100'003)}},
                      {{"rx", i * 31 % 1000}},
                      1'700'000'000'000'000'000};
    packed.add(point);
    plain.add(point);
  }
  auto written = (*writer)->write(packed);
  EXPECT_TRUE(written) << written.error().front();
  const auto requests = (*server)->requests();
  std::string stored;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].body.size() > limited.limit_at(i)) continue;
    std::optional<std::string> lines = testsupport::gunzip(requests[i].body);
    ASSERT_TRUE(lines);
    stored += *lines;
  }
  EXPECT_TRUE(stored == plain.body());
}

}  // namespace
}  // namespace influx
