#include "influx/client.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "http/client.h"
#include "influx/address.h"
#include "influx/body_parts.h"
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
};

class HttpWriter : public Writer {
 public:
  HttpWriter(WriterOptions options, Address address)
      : m_options(std::move(options)),
        m_address(std::move(address)),
        m_url(write_url(m_address, m_options.database, "s")),
        m_http(http::make_curl_client(without_proxy(m_options.settings))) {
    if (!m_options.token.empty()) {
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

 private:
  static std::string given_up(const WriteParts& parts, const Refusal& last);
  static std::string stopped(std::string_view rest, const BodyLimit& limit);
  std::expected<void, Refusal> post(std::string_view body);

  static http::Settings without_proxy(http::Settings settings) {
    settings.use_env_proxy = false;
    return settings;
  }

  WriterOptions m_options;
  Address m_address;
  std::string m_url;
  std::unique_ptr<http::Client> m_http;
};

size_t lines_in(std::string_view text) { return std::ranges::count(text, '\n'); }

void report_held(std::vector<std::string>& failures, std::vector<std::string>& held) {
  std::ranges::move(held, std::back_inserter(failures));
  held.clear();
}

// The parts go as WriteParts leads. Failures other than "too large" are reported and the next
// part follows, but a stop ends the write at once.
WriteResult HttpWriter::write(const Batch& batch) {
  WriteParts parts(batch.body(), m_options.max_body_size);
  std::vector<std::string> failures;
  std::vector<std::string> held;  // refusals of lines that a later answer judges
  Refusal last;                   // the last refusal as too large, for a give-up
  // An empty batch is written too, as one request.
  do {
    auto posted = post(parts.part());
    if (posted) {
      const WriteParts::Next next = parts.taken();
      if (next == WriteParts::Next::ReportHeld) report_held(failures, held);
      if (next != WriteParts::Next::GiveUp) continue;
      failures.push_back(given_up(parts, last));
      break;
    }
    Refusal& refusal = posted.error();
    if (refusal.status == 413 && util::stop_signal() == 0) {
      last = refusal;
      const WriteParts::Refused refused = parts.too_large();
      if (refused == WriteParts::Refused::Again) continue;
      if (refused == WriteParts::Refused::Hold) {
        held.push_back(std::move(refusal.error));
        continue;
      }
      if (refused == WriteParts::Refused::GiveUp) {
        failures.push_back(given_up(parts, last));
        break;
      }
      failures.push_back(std::move(refusal.error));
      continue;
    }
    if (parts.failed() == WriteParts::Next::ReportHeld) report_held(failures, held);
    failures.push_back(std::move(refusal.error));
    if (util::stop_signal() != 0) {
      if (parts.more()) failures.push_back(stopped(parts.rest(), parts.limit()));
      break;
    }
  } while (parts.more());
  if (!failures.empty()) return std::unexpected(std::move(failures));
  return {};
}

// What a stop left of the write: the parts that were never begun.
std::string HttpWriter::stopped(std::string_view rest, const BodyLimit& limit) {
  return std::string(report::kStoppedBy) + " " + util::signal_name(util::stop_signal()) + ": " +
         std::to_string(parts_in(rest, limit.part_size())) + " write parts (" +
         std::to_string(lines_in(rest)) + " points) not sent";
}

// One error for the rest of a write the server keeps refusing as too large, however small.
std::string HttpWriter::given_up(const WriteParts& parts, const Refusal& last) {
  std::string text =
      std::to_string(lines_in(parts.rest())) + " points not written: InfluxDB refused ";
  if (parts.refusals() >= WriteParts::kMostRefusals) {
    text += std::to_string(parts.refusals()) + " bodies of this write as too large, the last of ";
  } else {
    text += "even a body of ";
  }
  text += std::to_string(parts.given_up_size()) + " bytes as too large: " + last.error;
  return text;
}

std::expected<void, Refusal> HttpWriter::post(std::string_view text) {
  http::Request request;
  request.method = "POST";
  request.url = m_url;
  // An empty Content-Type keeps libcurl from declaring a form.
  request.headers = {{"Content-Type", ""}, {"User-Agent", kUserAgent}};
  if (!m_options.token.empty()) {
    request.headers.emplace_back("Authorization", "Token " + m_options.token);
  }
  BatchBody body(text);
  request.body_source = &body;
  request.basic_user = m_options.username;
  request.basic_password = m_options.password;

  // An error body is shown as InfluxDB wrote it, up to a bound; the rest is not kept.
  util::CappedText answer;
  auto response = m_http->perform(request, nullptr, [&answer](std::string_view chunk) {
    answer.append(chunk);
    return true;
  });
  if (!response) return std::unexpected(Refusal{0, std::move(response.error())});
  const long status = response->status;
  if (status == 200 || status == 204) return {};
  if (answer.blank()) {
    // An empty error line would say nothing; name the status instead.
    return std::unexpected(
        Refusal{status, "InfluxDB answered status " + std::to_string(status) + " without a body"});
  }
  return std::unexpected(Refusal{status, answer.text()});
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
  return std::make_unique<HttpWriter>(std::move(options), std::move(*parsed));
}

}  // namespace influx
