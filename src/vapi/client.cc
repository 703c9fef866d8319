#include "vapi/client.h"

#include <utility>
#include <vector>

#include "util/server_text.h"

namespace vapi {
namespace {

constexpr std::string_view kSessionPath = "/rest/com/vmware/cis/session";
constexpr std::string_view kSessionHeader = "vmware-api-session-id";

// The session id of a login's answer, {"value": "..."}.
class SessionId : public JsonReader {
 public:
  void value(JsonPath path, std::string_view text) override {
    if (path_is(path, {"value"})) id = text;
  }
  std::string id;
};

// What a vAPI error says: its type and the default messages, {"type": "...", "value":
// {"messages": [{"default_message": "..."}]}}; a server in front of the endpoint may send
// anything else, which is shown as it came.
class ErrorText : public JsonReader {
 public:
  void value(JsonPath path, std::string_view text) override {
    if (path_is(path, {"type"})) {
      type = text;
    } else if (path_is(path, {"value", "messages", "[]", "default_message"}) ||
               path_is(path, {"messages", "[]", "default_message"})) {
      if (!messages.empty()) messages += " ";
      messages += text;
    }
  }
  std::string type;
  std::string messages;
};

// "HTTP status 401: com.vmware.vapi.std.errors.unauthenticated: Authentication required."
std::string status_error(long status, const util::CappedText& body) {
  std::string text = "HTTP status " + std::to_string(status);
  if (body.blank()) return text;
  ErrorText error;
  std::string kept = body.text();
  if (!body.cut() && read_json(kept, error) && !(error.type.empty() && error.messages.empty())) {
    if (!error.type.empty()) text += ": " + error.type;
    if (!error.messages.empty()) text += ": " + error.messages;
    return text;
  }
  return text + ": " + kept;
}

}  // namespace

Client::Client(std::string base_url, std::unique_ptr<http::Client> http)
    : m_base_url(std::move(base_url)), m_http(std::move(http)) {}

Client::~Client() { (void)logout(); }

namespace {

// An answer while it arrives: a 200 answer's body within kMaxAnswerBytes, any other's text
// within the bound of server texts.
class Answer {
 public:
  // `together`: the bytes that answers held at once may still take, shared by them all.
  explicit Answer(size_t* together = nullptr) : m_together(together) {}
  void head(const http::Response& response) { m_status = response.status; }
  bool take(std::string_view chunk) {
    if (m_status != 200) {
      m_refusal.append(chunk);
      // What is past the kept text is not read: an error body without end must not hold the
      // pass.
      return !m_refusal.cut();
    }
    if (chunk.size() > kMaxAnswerBytes - m_body.size() ||
        (m_together != nullptr && chunk.size() > *m_together)) {
      m_too_large = true;
      return false;
    }
    m_body.append(chunk);
    if (m_together != nullptr) *m_together -= chunk.size();
    return true;
  }
  std::expected<void, std::string> read(const http::Request& request,
                                        std::expected<http::Response, std::string> transfer,
                                        JsonReader& reader) const {
    if (m_too_large) {
      return std::unexpected(http::failure_text(
          request,
          std::string(m_together != nullptr ? "the answers together are" : "the answer is") +
              " larger than " + std::to_string(kMaxAnswerBytes) + " bytes"));
    }
    if (m_status != 200 && m_refusal.cut()) {
      return std::unexpected(http::failure_text(request, status_error(m_status, m_refusal)));
    }
    if (!transfer) return std::unexpected(std::move(transfer.error()));
    if (transfer->status != 200) {
      return std::unexpected(
          http::failure_text(request, status_error(transfer->status, m_refusal)));
    }
    if (auto read = read_json(m_body, reader); !read) {
      return std::unexpected(http::failure_text(request, read.error()));
    }
    return {};
  }

 private:
  size_t* m_together;
  long m_status = 0;
  std::string m_body;
  util::CappedText m_refusal;
  bool m_too_large = false;
};

}  // namespace

void Client::add_headers(http::Request& request) const {
  request.headers.emplace_back("Accept", "application/json");
  if (!m_session.empty()) request.headers.emplace_back(kSessionHeader, m_session);
}

std::expected<void, std::string> Client::exchange(http::Request& request, JsonReader& reader) {
  if (m_http == nullptr) return std::unexpected(std::string("no HTTP client"));
  add_headers(request);
  Answer answer;
  auto transfer = m_http->perform(
      request, [&](const http::Response& head) { answer.head(head); },
      [&](std::string_view chunk) { return answer.take(chunk); });
  return answer.read(request, std::move(transfer), reader);
}

std::vector<std::expected<void, std::string>> Client::get_together(
    const std::vector<std::string>& paths, std::span<JsonReader* const> readers) {
  std::vector<std::expected<void, std::string>> results;
  if (m_http == nullptr) {
    results.assign(paths.size(), std::unexpected(std::string("no HTTP client")));
    return results;
  }
  // Every answer is held until the last one is in: all of them together within the bound of
  // one, however many paths.
  size_t together = kMaxAnswerBytes;
  std::vector<Answer> answers(paths.size(), Answer(&together));
  std::vector<http::Exchange> exchanges(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    exchanges[i].request.method = "GET";
    exchanges[i].request.url = m_base_url + paths[i];
    add_headers(exchanges[i].request);
    Answer* answer = &answers[i];
    exchanges[i].head = [answer](const http::Response& head) { answer->head(head); };
    exchanges[i].body = [answer](std::string_view chunk) { return answer->take(chunk); };
  }
  m_http->perform_together(exchanges, kParallelRequests);
  for (size_t i = 0; i < paths.size(); ++i) {
    results.push_back(
        answers[i].read(exchanges[i].request, std::move(exchanges[i].result), *readers[i]));
  }
  return results;
}

std::expected<void, std::string> Client::call(std::string_view method, std::string_view path,
                                              std::string body, JsonReader& reader) {
  http::Request request;
  request.method = std::string(method);
  request.url = m_base_url + std::string(path);
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  return exchange(request, reader);
}

std::expected<void, std::string> Client::login(std::string_view user, std::string_view password) {
  http::Request request;
  request.url = m_base_url + std::string(kSessionPath);
  request.basic_user = std::string(user);
  request.basic_password = std::string(password);
  // A login under way at a stop may finish, so that its session is then ended.
  request.opens_session = true;
  SessionId answer;
  auto opened = exchange(request, answer);
  if (!opened) return opened;
  if (answer.id.empty()) {
    return std::unexpected(http::failure_text(request, "the answer holds no session id"));
  }
  m_session = std::move(answer.id);
  return {};
}

std::expected<void, std::string> Client::logout() {
  if (m_session.empty()) return {};
  http::Request request;
  request.method = "DELETE";
  request.url = m_base_url + std::string(kSessionPath);
  // Sent even when the process is asked to stop: every open session is ended.
  request.ends_session = true;
  SessionId ignored;
  auto ended = exchange(request, ignored);
  m_session.clear();
  if (m_http != nullptr) m_http->close_idle_connections();
  return ended;
}

}  // namespace vapi
