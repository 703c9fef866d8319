#include "influx/client.h"

#include <algorithm>
#include <string_view>

#include "http/client.h"
#include "influx/address.h"
#include "influx/body_parts.h"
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
  // "Too large" answers one write may take while it looks for the server's limit; a search
  // needs about one for each halving from the configured limit and a few to narrow it.
  static constexpr int kMostRefusals = 48;

  static std::string given_up(std::string_view rest, size_t refused_size, int refusals,
                              const Refusal& last);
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

// A part refused as too large goes again, cut to what the refusal taught, and so does every
// later part; a single line still refused is reported and skipped. Other failures are reported
// and the next part follows, but a stop ends the write at once.
WriteResult HttpWriter::write(const Batch& batch) {
  BodyLimit limit(m_options.max_body_size);
  std::vector<std::string> failures;
  int refusals = 0;
  std::string_view rest = batch.body();
  // An empty batch is written too, as one request.
  do {
    const std::string_view part = next_part(rest, limit.part_size());
    auto posted = post(part);
    if (posted) {
      limit.accepted(part.size());
      rest.remove_prefix(part.size());
      continue;
    }
    Refusal& refusal = posted.error();
    if (util::stop_signal() != 0) {
      failures.push_back(std::move(refusal.error));
      rest.remove_prefix(part.size());
      if (!rest.empty()) failures.push_back(stopped(rest, limit));
      break;
    }
    if (refusal.status == 413) {
      limit.refused(part.size());
      if (limit.hopeless() || ++refusals >= kMostRefusals) {
        failures.push_back(given_up(rest, part.size(), refusals, refusal));
        break;
      }
      if (lines_in(part) > 1) continue;
    }
    failures.push_back(std::move(refusal.error));
    rest.remove_prefix(part.size());
  } while (!rest.empty());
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
std::string HttpWriter::given_up(std::string_view rest, size_t refused_size, int refusals,
                                 const Refusal& last) {
  std::string text = std::to_string(lines_in(rest)) + " points not written: InfluxDB refused ";
  if (refusals >= kMostRefusals) {
    text += std::to_string(refusals) + " bodies of this write as too large, the last of ";
  } else {
    text += "even a body of ";
  }
  text += std::to_string(refused_size) + " bytes as too large: " + last.error;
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
