#include "vapi/client.h"

#include <utility>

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

std::expected<void, std::string> Client::exchange(http::Request& request, JsonReader& reader) {
  if (m_http == nullptr) return std::unexpected(std::string("no HTTP client"));
  request.headers.emplace_back("Accept", "application/json");
  if (!m_session.empty()) request.headers.emplace_back(kSessionHeader, m_session);
  std::string body;
  util::CappedText refusal;  // the body of an answer other than 200
  long status = 0;
  bool too_large = false;
  auto transfer = m_http->perform(
      request, [&](const http::Response& head) { status = head.status; },
      [&](std::string_view chunk) {
        if (status != 200) {
          refusal.append(chunk);
          // What is past the kept text is not read: an error body without end must not hold
          // the pass.
          return !refusal.cut();
        }
        if (chunk.size() > kMaxAnswerBytes - body.size()) {
          too_large = true;
          return false;
        }
        body.append(chunk);
        return true;
      });
  if (too_large) {
    return std::unexpected(http::failure_text(
        request, "the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes"));
  }
  if (status != 200 && refusal.cut()) {
    return std::unexpected(http::failure_text(request, status_error(status, refusal)));
  }
  if (!transfer) return std::unexpected(std::move(transfer.error()));
  if (transfer->status != 200) {
    return std::unexpected(http::failure_text(request, status_error(transfer->status, refusal)));
  }
  if (auto read = read_json(body, reader); !read) {
    return std::unexpected(http::failure_text(request, read.error()));
  }
  return {};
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
