// Every wait of a transfer is bounded: a server that goes silent, answers short or never starts
// TLS costs a few seconds, a slow answer that keeps arriving is waited for, and a stop signal
// ends a transfer at once (a logout aside).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <limits>
#include <new>
#include <thread>

#include "http/client.h"
#include "support/capture_server.h"
#include "support/process.h"
#include "support/scoped_env.h"
#include "support/tls_files.h"
#include "util/stop_signal.h"

namespace http {
namespace {

using testsupport::Answer;
using testsupport::CaptureOptions;
using testsupport::CaptureServer;
using Clock = std::chrono::steady_clock;

// Proxy settings in the environment are ignored, so the tests reach their local servers directly.
// Both limits are two seconds to keep the tests short, which means that the error text, not the
// time taken, tells which of them ended a transfer.
Settings small_limits() {
  Settings settings;
  settings.use_env_proxy = false;
  settings.progress_timeout_s = 2;
  settings.tls_handshake_timeout_s = 2;
  return settings;
}

struct Outcome {
  std::expected<Response, std::string> result;
  std::string body;
  Clock::duration took;
};

Outcome post(Client& client, const std::string& url, bool ends_session = false) {
  Request request;
  request.url = url + "/sdk";
  request.body = "<Envelope/>";
  request.ends_session = ends_session;
  // The empty Response is a placeholder that perform's result overwrites. The clock runs around
  // perform alone, so building the request isn't counted.
  Outcome outcome{Response{}, "", {}};
  Clock::time_point start = Clock::now();
  outcome.result = client.perform(request, nullptr, [&outcome](std::string_view chunk) {
    outcome.body.append(chunk);
    return true;
  });
  outcome.took = Clock::now() - start;
  return outcome;
}

// Large enough that sent in eight pieces half a second apart it stays above the floor rate.
const std::string kBody(16000, 'x');

TEST(TransferBounds, ASilentOrShortAnswerFailsAfterTheProgressBoundAndASlowOneIsWaitedFor) {
  struct Case {
    std::string name;
    Answer answer;
    std::string error;  // empty: the whole body arrives
  };
  const std::string stalled = "Timeout was reached: nothing received or sent for 2 seconds";
  const Case cases[] = {
      {"never answered", Answer{.status = 200, .never_answer = true}, stalled},
      {"Content-Length longer than the body",
       Answer{.status = 200, .body = kBody, .missing_bytes = 100}, stalled},
      {"a pause longer than the bound",
       Answer{.status = 200, .body = kBody, .pieces = 2, .piece_gap_ms = 3500}, stalled},
      {"chunked, a pause longer than the bound",
       Answer{.status = 200, .body = kBody, .chunk_size = 100, .pieces = 2, .piece_gap_ms = 3500},
       stalled},
      {"dripping for longer than the bound",
       Answer{.status = 200, .body = kBody, .pieces = 8, .piece_gap_ms = 500}, ""},
      {"dripping below the floor rate for longer than the bound",
       Answer{.status = 200, .body = kBody, .pieces = 400, .piece_gap_ms = 100},
       "Timeout was reached: Operation too slow. Less than 1000 bytes/sec transferred the last 2 "
       "seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = CaptureServer::start(CaptureOptions{.answers = {c.answer}});
    ASSERT_TRUE(server) << server.error();
    auto client = make_curl_client(small_limits());
    Outcome outcome = post(*client, (*server)->url());
    if (c.error.empty()) {
      ASSERT_TRUE(outcome.result) << outcome.result.error();
      EXPECT_EQ(outcome.body, kBody);
      EXPECT_GT(outcome.took, std::chrono::seconds(3));
    } else {
      ASSERT_FALSE(outcome.result);
      EXPECT_EQ(outcome.result.error(), "Post \"" + (*server)->url() + "/sdk\": " + c.error);
      EXPECT_LT(outcome.took, std::chrono::seconds(8));
    }
  }
}

// A wait meant as "no bound" is one, and does not overflow a clock: an answer after a pause
// still arrives.
TEST(TransferBounds, AHugeProgressBoundWaitsAsLongAsItTakes) {
  auto server = CaptureServer::start(CaptureOptions{
      .answers = {Answer{.status = 200, .body = kBody, .pieces = 2, .piece_gap_ms = 1500}}});
  ASSERT_TRUE(server) << server.error();
  for (long timeout : {kLongestWaitSeconds + 1, std::numeric_limits<long>::max()}) {
    SCOPED_TRACE(timeout);
    Settings settings = small_limits();
    settings.progress_timeout_s = timeout;
    auto client = make_curl_client(settings);
    Outcome outcome = post(*client, (*server)->url());
    ASSERT_TRUE(outcome.result) << outcome.result.error();
    EXPECT_EQ(outcome.body, kBody);
  }
}

// An answer that ends early fails with a text that says where, whatever libcurl makes of it.
TEST(TransferBounds, AnAnswerCutOffOrWithAHeaderTooLongFailsSayingSo) {
  struct Case {
    const char* name;
    std::string raw;
    std::string error;
  } cases[] = {
      {"inside the headers of an answer without a body",
       "HTTP/1.1 204 No Content\r\nContent-Length: 100\r\n",
       "answer cut off before the end of its headers"},
      {"after the status line", "HTTP/1.1 200 OK\r\n",
       "answer cut off before the end of its headers"},
      {"inside the headers after 100 Continue",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n",
       "answer cut off before the end of its headers"},
      {"inside a body of known length", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<Envelope>",
       "answer cut off before the end of its body"},
      {"inside a chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\na\r\n<Envel",
       "answer cut off before the end of its body"},
      {"a header of a megabyte",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=" + std::string(1'000'000, 'b') + "\r\n\r\n",
       "an answer header longer than 102400 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = CaptureServer::start(CaptureOptions{.answers = {Answer{.raw = c.raw}}});
    ASSERT_TRUE(server) << server.error();
    auto client = make_curl_client(small_limits());
    Outcome outcome = post(*client, (*server)->url());
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), "Post \"" + (*server)->url() + "/sdk\": " + c.error);
  }
}

// Makes fresh TLS files in a temporary directory for each test. A failed assertion in SetUp keeps
// the test body from running, so the body can rely on the files.
class TlsBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = testsupport::make_tls_files(m_dir.path());
    ASSERT_TRUE(files) << files.error();
    m_files = *files;
  }
  testsupport::TempDir m_dir;
  testsupport::TlsFiles m_files;
};

TEST_F(TlsBounds, AHandshakeNeverAnsweredHasItsOwnLimitAndAnAnswerNeverSentTheProgressBound) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", m_files.ca);
  auto silent = CaptureServer::start(CaptureOptions{
      .tls_certificate = m_files.certificate, .tls_key = m_files.key, .silent = true});
  ASSERT_TRUE(silent) << silent.error();
  auto client = make_curl_client(small_limits());
  Outcome outcome = post(*client, (*silent)->url());
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(),
            "Post \"" + (*silent)->url() +
                "/sdk\": Timeout was reached: TLS handshake not finished within 2 seconds");
  EXPECT_LT(outcome.took, std::chrono::seconds(8));

  auto mute =
      CaptureServer::start(CaptureOptions{.answers = {Answer{.status = 200, .never_answer = true}},
                                          .tls_certificate = m_files.certificate,
                                          .tls_key = m_files.key});
  ASSERT_TRUE(mute) << mute.error();
  outcome = post(*client, (*mute)->url());
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(),
            "Post \"" + (*mute)->url() +
                "/sdk\": Timeout was reached: nothing received or sent for 2 seconds");
  EXPECT_EQ((*mute)->request_count(), 1u);
}

TEST(TransferBounds, RunningOutOfMemoryWhileReceivingSaysSo) {
  auto server =
      CaptureServer::start(CaptureOptions{.answers = {Answer{.status = 200, .body = kBody}}});
  ASSERT_TRUE(server) << server.error();
  auto client = make_curl_client(small_limits());
  Request request;
  request.url = (*server)->url() + "/sdk";
  auto got =
      client->perform(request, nullptr, [](std::string_view) -> bool { throw std::bad_alloc(); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(),
            "Post \"" + (*server)->url() + "/sdk\": out of memory while receiving the answer");
}

// Takes back the stop request however the test ends.
struct StopSignalForTest {
  explicit StopSignalForTest(int signal) { util::set_stop_signal_for_test(signal); }
  ~StopSignalForTest() { util::set_stop_signal_for_test(0); }
};

TEST(TransferBounds, AStopEndsATransferUnderWayAndRefusesNewOnesButLogouts) {
  auto server = CaptureServer::start(CaptureOptions{.answer_for = [](const auto& request) {
    return request.body.find("Logout") != std::string::npos
               ? Answer{.status = 200, .body = "<LogoutResponse/>"}
               : Answer{.status = 200, .never_answer = true};
  }});
  ASSERT_TRUE(server) << server.error();
  const std::string url = (*server)->url();
  auto client = make_curl_client(small_limits());
  Settings patient = small_limits();
  patient.progress_timeout_s = 60;
  auto waiting = make_curl_client(patient);

  std::optional<StopSignalForTest> stop;
  std::thread signal([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop.emplace(SIGTERM);
  });
  Outcome outcome = post(*waiting, url);
  signal.join();
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "Post \"" + url + "/sdk\": stopped by SIGTERM");
  EXPECT_LT(outcome.took, std::chrono::seconds(5));

  outcome = post(*client, url);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), "Post \"" + url + "/sdk\": stopped by SIGTERM");
  EXPECT_EQ((*server)->request_count(), 1u);

  Request logout;
  logout.url = url + "/sdk";
  logout.body = "<Logout/>";
  logout.ends_session = true;
  std::string body;
  auto done = client->perform(logout, nullptr, [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(body, "<LogoutResponse/>");
}

// A login under way at the stop is let finish, so that its session can be logged out; one not
// begun is not sent.
TEST(TransferBounds, ALoginUnderWayAtAStopMayFinishButNoneBegins) {
  auto server = CaptureServer::start(CaptureOptions{
      .answers = {
          Answer{.status = 200, .body = "<LoginResponse/>", .pieces = 2, .piece_gap_ms = 1500}}});
  ASSERT_TRUE(server) << server.error();
  const std::string url = (*server)->url();
  auto client = make_curl_client(small_limits());
  Request login;
  login.url = url + "/sdk";
  login.body = "<Login/>";
  login.opens_session = true;
  std::string body;
  auto sink = [&body](std::string_view chunk) {
    body.append(chunk);
    return true;
  };

  std::optional<StopSignalForTest> stop;
  std::thread signal([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop.emplace(SIGTERM);
  });
  auto done = client->perform(login, nullptr, sink);
  signal.join();
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(body, "<LoginResponse/>");

  auto refused = client->perform(login, nullptr, sink);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Post \"" + url + "/sdk\": stopped by SIGTERM");
  EXPECT_EQ((*server)->request_count(), 1u);
}

}  // namespace
}  // namespace http

namespace http {
namespace {

// Requests sent together keep every bound of one sent alone: a handshake never answered fails
// each after its own limit, an answer never sent after the progress bound.
TEST_F(TlsBounds, RequestsTogetherKeepTheSameBounds) {
  testsupport::ScopedEnv trust("SSL_CERT_FILE", m_files.ca);
  auto silent = CaptureServer::start(CaptureOptions{
      .tls_certificate = m_files.certificate, .tls_key = m_files.key, .silent = true});
  ASSERT_TRUE(silent) << silent.error();
  auto mute = CaptureServer::start(
      CaptureOptions{.answers = {Answer{.status = 200, .never_answer = true}},
                     .tls_certificate = m_files.certificate,
                     .tls_key = m_files.key});
  ASSERT_TRUE(mute) << mute.error();
  auto client = make_curl_client(small_limits());
  std::vector<Exchange> exchanges(3);
  exchanges[0].request.method = exchanges[1].request.method = exchanges[2].request.method = "GET";
  exchanges[0].request.url = (*silent)->url() + "/a";
  exchanges[1].request.url = (*silent)->url() + "/b";
  exchanges[2].request.url = (*mute)->url() + "/c";
  for (Exchange& e : exchanges) e.body = [](std::string_view) { return true; };
  Clock::time_point start = Clock::now();
  client->perform_together(exchanges, 3);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(8));
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_FALSE(exchanges[i].result);
    EXPECT_EQ(exchanges[i].result.error(),
              "Get \"" + exchanges[i].request.url +
                  "\": Timeout was reached: TLS handshake not finished within 2 seconds");
  }
  ASSERT_FALSE(exchanges[2].result);
  EXPECT_EQ(exchanges[2].result.error(),
            "Get \"" + exchanges[2].request.url +
                "\": Timeout was reached: nothing received or sent for 2 seconds");
}

}  // namespace
}  // namespace http
