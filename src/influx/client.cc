#include "influx/client.h"

#include <algorithm>
#include <string_view>

#include "http/client.h"
#include "influx/address.h"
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

class HttpWriter : public Writer {
 public:
  HttpWriter(Address address, std::string user, std::string password, std::string token,
             http::Settings settings)
      : m_address(std::move(address)),
        m_user(std::move(user)),
        m_password(std::move(password)),
        m_token(std::move(token)),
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

  std::expected<void, Error> write(const Batch& batch) override;

 private:
  static http::Settings without_proxy(http::Settings settings) {
    settings.use_env_proxy = false;
    return settings;
  }

  Address m_address;
  std::string m_user;
  std::string m_password;
  std::string m_token;
  std::unique_ptr<http::Client> m_http;
};

std::expected<void, Error> HttpWriter::write(const Batch& batch) {
  http::Request request;
  request.method = "POST";
  request.url = write_url(m_address, batch.database(), batch.precision());
  // An empty Content-Type keeps libcurl from declaring a form.
  request.headers = {{"Content-Type", ""}, {"User-Agent", kUserAgent}};
  if (!m_token.empty()) request.headers.emplace_back("Authorization", "Token " + m_token);
  BatchBody body(batch.body());
  request.body_source = &body;
  request.basic_user = m_user;
  request.basic_password = m_password;

  // An error body is shown as InfluxDB wrote it, up to a bound; the rest is not kept.
  util::CappedText answer;
  auto response = m_http->perform(request, nullptr, [&answer](std::string_view chunk) {
    answer.append(chunk);
    return true;
  });
  if (!response) return std::unexpected(Error{std::move(response.error().text)});
  if (response->status == 200 || response->status == 204) return {};
  if (answer.empty()) {
    // An empty error line would say nothing; name the status instead.
    return std::unexpected(
        Error{"InfluxDB answered status " + std::to_string(response->status) + " without a body"});
  }
  return std::unexpected(Error{answer.text()});
}

}  // namespace

std::expected<std::unique_ptr<Writer>, Error> make_client(const std::string& address,
                                                          const std::string& username,
                                                          const std::string& password,
                                                          const std::string& token,
                                                          http::Settings settings) {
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
  return std::make_unique<HttpWriter>(std::move(*parsed), username, password, token, settings);
}

}  // namespace influx
