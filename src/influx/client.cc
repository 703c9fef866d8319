#include "influx/client.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <string_view>

#include "http/client.h"
#include "http/retry_after.h"
#include "influx/address.h"
#include "influx/body_parts.h"
#include "influx/deflate.h"
#include "influx/refusal.h"
#include "influx/write_parts.h"
#include "report/log_texts.h"
#include "util/server_text.h"
#include "util/stop_signal.h"

namespace influx {
namespace {

constexpr const char* kUserAgent = "InfluxDBClient";
// Real tokens are under a hundred bytes; servers and libcurl refuse header lines far shorter
// than a megabyte.
constexpr size_t kLongestToken = 64 * 1024;

// Hands the encoded batch to the transfer where it lies: a batch runs to tens of megabytes, and
// a copy of it would double the collector's largest allocation.
class BatchBody : public http::BodySource {
 public:
  explicit BatchBody(std::string_view text) : m_text(text) {}
  uint64_t size() const override { return m_text.size(); }
  size_t read(char* buffer, size_t capacity) override {
    size_t n = std::min(capacity, m_text.size() - m_at);
    std::copy_n(m_text.data() + m_at, n, buffer);
    m_at += n;
    return n;
  }
  bool rewind() override {
    m_at = 0;
    return true;
  }

 private:
  std::string_view m_text;
  size_t m_at = 0;
};

// A request InfluxDB did not take: its status (0 when none came) and the error to report.
struct Refusal {
  long status = 0;
  std::string error;
  std::string retry_after;  // the answer's Retry-After header, empty when none
};

class HttpWriter : public Writer {
 public:
  HttpWriter(WriterOptions options, Address address)
      : m_options(std::move(options)),
        m_address(std::move(address)),
        m_url(url_of(m_options, m_address)),
        m_headers(headers_of(m_options)),
        m_http(http::make_curl_client(without_proxy(m_options.settings))) {
    if (m_options.api != Api::kV1 || !m_options.token.empty()) {
      // A token replaces every other credential.
      m_options.username.clear();
      m_options.password.clear();
      return;
    }
    // Credentials written into the address count when no user name is configured.
    if (m_options.username.empty() && m_address.has_userinfo) {
      m_options.username = m_address.user;
      m_options.password = m_address.password;
    }
  }

  WriteResult write(const Batch& batch) override;
  Batch new_batch() const override {
    return Batch(m_options.compress ? Batch::Storage::kDeflated : Batch::Storage::kText);
  }

 private:
  // What one write carries from one window of its batch to the next.
  struct WriteState {
    std::vector<std::string> failures{};
    uint64_t limit = 0;       // the part size the answers so far have taught
    bool waited = false;      // a write waits once at most, however many parts are answered so
    size_t points_after = 0;  // the points of the windows after this one
    uint64_t bytes_after = 0;
  };
  bool write_window(std::string_view lines, WriteState& state);
  static std::string given_up(const WriteParts& parts, const Refusal& last,
                              const WriteState& state);
  static std::string stopped(std::string_view rest, const BodyLimit& limit,
                             const WriteState& state);
  std::expected<void, Refusal> post(std::string_view body);
  // True when `refusal` asks for a wait this write may make, and it was made.
  bool waited_as_asked(const Refusal& refusal);
  static std::string url_of(const WriterOptions& options, const Address& address);
  static std::vector<std::pair<std::string, std::string>> headers_of(const WriterOptions& options);

  static http::Settings without_proxy(http::Settings settings) {
    settings.use_env_proxy = false;
    return settings;
  }

  WriterOptions m_options;
  Address m_address;
  std::string m_url;
  std::vector<std::pair<std::string, std::string>> m_headers;
  std::unique_ptr<http::Client> m_http;
};

void report_held(std::vector<std::string>& failures, std::vector<std::string>& held) {
  std::ranges::move(held, std::back_inserter(failures));
  held.clear();
}

// Lines unpacked from a deflated batch at a time: parts are cut from each window alone, so
// that a write never holds the whole batch unpacked.
constexpr size_t kWindowBytes = 4 * 1024 * 1024;

// The windows of the batch go one after another; a give-up or a stop ends the write.
WriteResult HttpWriter::write(const Batch& batch) {
  WriteState state{.limit = m_options.max_body_size};
  const uint64_t total = batch.bytes();
  uint64_t bytes_before = 0;
  bool ended = false;
  const bool whole = batch.windows(kWindowBytes, [&](std::string_view lines, size_t before) {
    bytes_before += lines.size();
    state.points_after = batch.size() - before - lines_in(lines);
    state.bytes_after = total - bytes_before;
    ended = !write_window(lines, state);
    return !ended;
  });
  if (!whole && !ended) {
    state.failures.push_back(std::to_string(state.points_after) +
                             " points not written: their packed lines did not unpack");
  }
  if (!state.failures.empty()) return std::unexpected(std::move(state.failures));
  return {};
}

// The parts go as WriteParts leads. Failures other than "too large" are reported and the next
// part follows, but a stop ends the write at once. False when the write ends here.
bool HttpWriter::write_window(std::string_view lines, WriteState& state) {
  WriteParts parts(lines, state.limit);
  std::vector<std::string>& failures = state.failures;
  std::vector<std::string> held;  // refusals of lines that a later answer judges
  Refusal last;                   // the last refusal as too large, for a give-up
  // An empty batch is written too, as one request.
  do {
    auto posted = post(parts.part());
    if (posted) {
      const WriteParts::Next next = parts.taken();
      if (next == WriteParts::Next::ReportHeld) report_held(failures, held);
      if (next != WriteParts::Next::GiveUp) continue;
      failures.push_back(given_up(parts, last, state));
      return false;
    }
    Refusal& refusal = posted.error();
    if (!state.waited && (refusal.status == 429 || refusal.status == 503) &&
        waited_as_asked(refusal)) {
      state.waited = true;
      continue;
    }
    if (refusal.status == 413 && util::stop_signal() == 0) {
      last = refusal;
      const WriteParts::Refused refused = parts.too_large();
      if (refused == WriteParts::Refused::Again) continue;
      if (refused == WriteParts::Refused::Hold) {
        held.push_back(std::move(refusal.error));
        continue;
      }
      if (refused == WriteParts::Refused::GiveUp) {
        failures.push_back(given_up(parts, last, state));
        return false;
      }
      failures.push_back(std::move(refusal.error));
      continue;
    }
    if (parts.failed() == WriteParts::Next::ReportHeld) report_held(failures, held);
    failures.push_back(std::move(refusal.error));
    if (util::stop_signal() != 0) {
      if (parts.more() || state.points_after > 0) {
        failures.push_back(stopped(parts.rest(), parts.limit(), state));
      }
      return false;
    }
  } while (parts.more());
  state.limit = parts.limit().part_size();
  return true;
}

// What a stop left of the write: the parts that were never begun.
std::string HttpWriter::stopped(std::string_view rest, const BodyLimit& limit,
                                const WriteState& state) {
  const uint64_t size = std::max<uint64_t>(limit.part_size(), 1);
  const uint64_t later_parts = (state.bytes_after + size - 1) / size;
  return std::string(report::kStoppedBy) + " " + util::signal_name(util::stop_signal()) + ": " +
         std::to_string(parts_in(rest, limit.part_size()) + later_parts) + " write parts (" +
         std::to_string(lines_in(rest) + state.points_after) + " points) not sent";
}

// One error for the rest of a write the server keeps refusing as too large, however small.
std::string HttpWriter::given_up(const WriteParts& parts, const Refusal& last,
                                 const WriteState& state) {
  std::string text = std::to_string(lines_in(parts.rest()) + state.points_after) +
                     " points not written: InfluxDB refused ";
  if (parts.refusals() >= WriteParts::kMostRefusals) {
    text += std::to_string(parts.refusals()) + " bodies of this write as too large, the last of ";
  } else {
    text += "even a body of ";
  }
  text += std::to_string(parts.given_up_size()) + " bytes as too large: " + last.error;
  return text;
}

// The longest wait a Retry-After is followed for: a pass started every minute must not sit
// out longer ones.
constexpr std::chrono::seconds kLongestRetryWait{60};

bool HttpWriter::waited_as_asked(const Refusal& refusal) {
  const auto wait = http::retry_after(refusal.retry_after, std::chrono::system_clock::now());
  if (!wait || *wait > kLongestRetryWait || wait->count() > m_options.settings.progress_timeout_s) {
    return false;
  }
  return util::wait_unless_stopped(static_cast<long>(wait->count()) * 1000);
}

std::string HttpWriter::url_of(const WriterOptions& options, const Address& address) {
  switch (options.api) {
    case Api::kV1: {
      const Parameter own[] = {
          {"db", options.database}, {"precision", "s"}, {"rp", ""}, {"consistency", ""}};
      return write_url(address, "/write", own);
    }
    case Api::kV2: {
      const Parameter own[] = {
          {"org", options.org}, {"bucket", options.bucket}, {"precision", "s"}};
      return write_url(address, "/api/v2/write", own);
    }
    case Api::kV3: {
      const Parameter own[] = {{"db", options.database}, {"precision", "second"}};
      return write_url(address, "/api/v3/write_lp", own);
    }
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> HttpWriter::headers_of(
    const WriterOptions& options) {
  const bool v1 = options.api == Api::kV1;
  // An empty Content-Type keeps libcurl from declaring a form.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Type", v1 ? "" : "text/plain; charset=utf-8"}, {"User-Agent", kUserAgent}};
  if (options.api == Api::kV2 || !options.token.empty()) {
    headers.emplace_back("Authorization",
                         (options.api == Api::kV3 ? "Bearer " : "Token ") + options.token);
  }
  if (options.compress) headers.emplace_back("Content-Encoding", "gzip");
  return headers;
}

std::expected<void, Refusal> HttpWriter::post(std::string_view text) {
  http::Request request;
  request.method = "POST";
  request.url = m_url;
  request.headers = m_headers;
  // Packed here, part by part: the limits count the lines, the wire carries the packed bytes.
  const std::string packed = m_options.compress ? gzip(text) : std::string();
  if (m_options.compress && packed.empty()) {
    return std::unexpected(Refusal{0, "no memory to compress a write body", {}});
  }
  BatchBody body(m_options.compress ? std::string_view(packed) : text);
  request.body_source = &body;
  request.basic_user = m_options.username;
  request.basic_password = m_options.password;

  // An error body is kept up to a bound; the rest is not.
  util::CappedText answer(m_options.api == Api::kV1 ? util::kServerTextLimit : kLongestAnswer);
  http::Response head;
  auto response = m_http->perform(
      request, [&head](const http::Response& seen) { head = seen; },
      [&answer](std::string_view chunk) {
        answer.append(chunk);
        // What is past the kept text is not read: a body without end must not hold the write.
        return !answer.cut();
      });
  if (!response && answer.cut()) response = std::move(head);
  if (!response) return std::unexpected(Refusal{0, std::move(response.error()), {}});
  const long status = response->status;
  if (status == 200 || status == 204) return {};
  return std::unexpected(Refusal{status,
                                 describe_refusal(m_options, status, answer, lines_in(text)),
                                 std::move(response->retry_after)});
}

// What an API needs that the options lack.
std::optional<std::string> missing_setting(const WriterOptions& options) {
  if (options.api == Api::kV2) {
    if (options.org.empty()) return "the InfluxDB API \"v2\" needs an Org";
    if (options.bucket.empty()) return "the InfluxDB API \"v2\" needs a Bucket (or a Database)";
    if (options.token.empty()) {
      return "the InfluxDB API \"v2\" needs a Token (or a PasswordFile holding one)";
    }
  }
  if (options.api == Api::kV3 && options.database.empty()) {
    return "the InfluxDB API \"v3\" needs a Database";
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<Writer>, std::string> make_client(WriterOptions options) {
  auto parsed = parse_address(options.address);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return std::unexpected("Unsupported protocol scheme: " + parsed->scheme +
                           ", your address must start with http:// or https://");
  }
  const std::string& token = options.token;
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (std::ranges::any_of(token, control)) {
    return std::unexpected(std::string("the InfluxDB token holds a control character"));
  }
  if (token.size() > kLongestToken) {
    return std::unexpected("the InfluxDB token is " + std::to_string(token.size()) +
                           " bytes long, more than the " + std::to_string(kLongestToken) +
                           " a request header may hold");
  }
  if (auto missing = missing_setting(options)) return std::unexpected(std::move(*missing));
  return std::make_unique<HttpWriter>(std::move(options), std::move(*parsed));
}

}  // namespace influx
