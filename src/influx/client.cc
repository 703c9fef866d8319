#include "influx/client.h"

#include <algorithm>
#include <string_view>

#include "http/client.h"
#include "influx/address.h"
#include "influx/body_parts.h"
#include "util/server_text.h"

namespace influx {
namespace {

constexpr const char* kUserAgent = "InfluxDBClient";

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
  Error error;
};

class HttpWriter : public Writer {
 public:
  HttpWriter(Address address, std::string user, std::string password, std::string token,
             http::Settings settings, uint64_t max_body_size)
      : m_address(std::move(address)),
        m_user(std::move(user)),
        m_password(std::move(password)),
        m_token(std::move(token)),
        m_max_body_size(max_body_size),
        m_http(http::make_curl_client(without_proxy(settings))) {
    if (!m_token.empty()) {
      // A token replaces every other credential.
      m_user.clear();
      m_password.clear();
      return;
    }
    // Credentials written into the address count when no user name is configured.
    if (m_user.empty() && m_address.has_userinfo) {
      m_user = m_address.user;
      m_password = m_address.password;
    }
  }

  WriteResult write(const Batch& batch) override;

 private:
  // Parts answered 413 ("too large") are halved at most this often in one write; past that, such
  // a part is reported as not stored.
  static constexpr int kMostHalvings = 20;

  struct Progress {
    uint64_t limit = 0;  // the most bytes a part is cut to, lowered by each "too large"
    int halvings = 0;
    std::vector<Error> failures;
  };

  // Posts `part`; a part answered 413 is halved and each half sent the same way.
  void send(const Batch& batch, std::string_view part, Progress& progress);
  std::expected<void, Refusal> post(const Batch& batch, std::string_view body);

  static http::Settings without_proxy(http::Settings settings) {
    settings.use_env_proxy = false;
    return settings;
  }

  Address m_address;
  std::string m_user;
  std::string m_password;
  std::string m_token;
  uint64_t m_max_body_size;
  std::unique_ptr<http::Client> m_http;
};

WriteResult HttpWriter::write(const Batch& batch) {
  Progress progress{m_max_body_size, 0, {}};
  std::string_view rest = batch.body();
  // An empty batch is written too, as one request.
  do {
    std::string_view part = next_part(rest, progress.limit);
    send(batch, part, progress);
    rest.remove_prefix(part.size());
  } while (!rest.empty());
  if (!progress.failures.empty()) return std::unexpected(std::move(progress.failures));
  return {};
}

void HttpWriter::send(const Batch& batch, std::string_view part, Progress& progress) {
  auto posted = post(batch, part);
  if (posted) return;
  if (posted.error().status == 413 && progress.halvings < kMostHalvings) {
    auto [first, second] = halves(part);
    if (!second.empty()) {
      ++progress.halvings;
      // The server takes less than it was thought to: the later parts are cut smaller at once.
      progress.limit = std::min<uint64_t>(progress.limit, std::max(first.size(), second.size()));
      send(batch, first, progress);
      send(batch, second, progress);
      return;
    }
  }
  progress.failures.push_back(std::move(posted.error().error));
}

std::expected<void, Refusal> HttpWriter::post(const Batch& batch, std::string_view text) {
  http::Request request;
  request.method = "POST";
  request.url = write_url(m_address, batch.database(), batch.precision());
  // An empty Content-Type keeps libcurl from declaring a form.
  request.headers = {{"Content-Type", ""}, {"User-Agent", kUserAgent}};
  if (!m_token.empty()) request.headers.emplace_back("Authorization", "Token " + m_token);
  BatchBody body(text);
  request.body_source = &body;
  request.basic_user = m_user;
  request.basic_password = m_password;

  // An error body is shown as InfluxDB wrote it, up to a bound; the rest is not kept.
  util::CappedText answer;
  auto response = m_http->perform(request, nullptr, [&answer](std::string_view chunk) {
    answer.append(chunk);
    return true;
  });
  if (!response) return std::unexpected(Refusal{0, Error{std::move(response.error().text)}});
  const long status = response->status;
  if (status == 200 || status == 204) return {};
  if (answer.empty()) {
    // An empty error line would say nothing; name the status instead.
    return std::unexpected(Refusal{
        status, Error{"InfluxDB answered status " + std::to_string(status) + " without a body"}});
  }
  return std::unexpected(Refusal{status, Error{answer.text()}});
}

}  // namespace

std::expected<std::unique_ptr<Writer>, Error> make_client(
    const std::string& address, const std::string& username, const std::string& password,
    const std::string& token, http::Settings settings, uint64_t max_body_size) {
  auto parsed = parse_address(address);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->scheme != "http" && parsed->scheme != "https") {
    return std::unexpected(Error{"Unsupported protocol scheme: " + parsed->scheme +
                                 ", your address must start with http:// or https://"});
  }
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (std::ranges::any_of(token, control)) {
    return std::unexpected(Error{"the InfluxDB token holds a control character"});
  }
  return std::make_unique<HttpWriter>(std::move(*parsed), username, password, token, settings,
                                      max_body_size);
}

}  // namespace influx
