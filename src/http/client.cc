#include "http/client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "http/ca_file.h"
#include "http/curl_handles.h"
#include "util/authority.h"
#include "util/stop_signal.h"
#include "util/text.h"

namespace http {
namespace {

void init_curl_once() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

// "POST" -> "Post": the way error texts name the method.
std::string method_word(std::string_view method) {
  std::string word(method);
  for (size_t i = 1; i < word.size(); ++i) word[i] = util::ascii_lower(word[i]);
  return word;
}

// The URL as error texts show it: any user information left out, the values of the query
// parameters that carry a password (InfluxDB's "p", and "password") masked, no fragment.
std::string shown_url(std::string_view url) {
  std::string shown = util::without_user_info(url);
  shown.erase(std::min(shown.find('#'), shown.size()));
  size_t query = shown.find('?');
  if (query == std::string::npos) return shown;
  std::string masked = shown.substr(0, query + 1);
  std::string_view rest = std::string_view(shown).substr(query + 1);
  while (true) {
    size_t amp = rest.find('&');
    std::string_view param = rest.substr(0, amp);
    std::string_view name = param.substr(0, param.find('='));
    if ((name == "p" || name == "password") && name.size() < param.size()) {
      masked.append(name).append("=xxxxx");
    } else {
      masked.append(param);
    }
    if (amp == std::string_view::npos) break;
    masked.push_back('&');
    rest.remove_prefix(amp + 1);
  }
  return masked;
}

using Clock = std::chrono::steady_clock;

// The TLS handshakes of a transfer, as OpenSSL reports them.
struct TlsHandshake {
  bool running = false;
  Clock::time_point started;
};
// The handshakes of the one transfer perform() has under way on this thread.
thread_local TlsHandshake* t_handshake = nullptr;

// What each new connection's TLS context is given (CURLOPT_SSL_CTX_DATA).
struct TlsSetup {
  // The certificates of the client's CA file, which alone it trusts, shared by all its
  // connections instead of being read and parsed again for each; none: the defaults.
  x509_store_st* store = nullptr;
  // Where a transfer run together with others follows its handshakes: the callbacks cannot
  // tell those transfers apart by thread. It must outlive the connection.
  TlsHandshake* handshake = nullptr;
};

void on_tls_info(const SSL* ssl, int where, int) {
  TlsHandshake* handshake = t_handshake;
  if (handshake == nullptr) {
    handshake = static_cast<TlsHandshake*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  }
  if (handshake == nullptr) return;
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && !handshake->running) {
    handshake->running = true;
    handshake->started = Clock::now();
  }
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) handshake->running = false;
}

CURLcode on_tls_context(CURL*, void* context, void* data) {
  SSL_CTX* tls = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_info_callback(tls, on_tls_info);
  const auto* setup = static_cast<const TlsSetup*>(data);
  if (setup == nullptr) return CURLE_OK;
  if (setup->store != nullptr) SSL_CTX_set1_cert_store(tls, setup->store);
  if (setup->handshake != nullptr) SSL_CTX_set_app_data(tls, setup->handshake);
  return CURLE_OK;
}

// A wait of `count` seconds as configured, within what the clocks and libcurl can count.
long bounded(long count) { return std::clamp(count, 0L, kLongestWaitSeconds); }
std::chrono::seconds wait_of(long count) { return std::chrono::seconds(bounded(count)); }

std::string seconds(long count) { return std::to_string(bounded(count)) + " seconds"; }

std::string stopped() {
  return std::string("stopped by ") + util::signal_name(util::stop_signal());
}

// What the libcurl callbacks of one transfer see.
struct Transfer {
  CURL* easy = nullptr;
  const Settings* settings = nullptr;
  const Request* request = nullptr;
  const HeadSink* head = nullptr;
  const BodySink* body = nullptr;
  bool head_seen = false;
  bool aborted = false;
  std::string abort_reason;  // why a callback ended the transfer
  Response response;

  Clock::time_point started = Clock::now();
  TlsHandshake handshake;
  bool connected = false;
  Clock::time_point last_progress;
  curl_off_t bytes_moved = 0;   // body bytes both ways, as libcurl counts them
  curl_off_t header_bytes = 0;  // answer headers, which libcurl does not count
  bool head_complete = false;   // the blank line that ends the final answer's headers came
  bool stop_seen = false;
  Clock::time_point stop_seen_at;

  void announce_head() {
    if (head_seen) return;
    head_seen = true;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
    char* type = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
      response.content_type = type;
    }
    if (head != nullptr && *head) (*head)(response);
  }

  bool abort(std::string reason) {
    aborted = true;
    abort_reason = std::move(reason);
    return false;
  }

  // False when the transfer must end now: a stop was asked for, or a time bound was passed.
  bool may_go_on(curl_off_t moved);

 private:
  bool may_go_on_while_stopping(Clock::time_point now);
  bool may_go_on_connecting(Clock::time_point now) {
    if (handshake.running) {
      if (now - handshake.started < wait_of(settings->tls_handshake_timeout_s)) {
        return true;
      }
      return abort("Timeout was reached: TLS handshake not finished within " +
                   seconds(settings->tls_handshake_timeout_s));
    }
    // libcurl's own connection limit also covers the handshake, so it is set longer for
    // https; the set-up before the handshake is held to its limit here.
    if (now - started < wait_of(settings->connect_timeout_s)) return true;
    return abort("Timeout was reached: Connection timed out after " +
                 seconds(settings->connect_timeout_s));
  }
};

bool Transfer::may_go_on_while_stopping(Clock::time_point now) {
  if (!request->ends_session && !request->opens_session) {
    return abort(stopped());
  }
  if (!stop_seen) {
    stop_seen = true;
    stop_seen_at = now;
  }
  if (now - stop_seen_at < wait_of(kStopGraceSeconds)) return true;
  return abort(stopped() + ", not finished within " + seconds(kStopGraceSeconds));
}

bool Transfer::may_go_on(curl_off_t moved) {
  Clock::time_point now = Clock::now();
  if (util::stop_signal() != 0 && !may_go_on_while_stopping(now)) return false;
  if (!connected) {
    curl_off_t sending_since = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sending_since);
    // A reused connection may start sending within the clock's resolution.
    if (sending_since == 0 && moved + header_bytes == 0) return may_go_on_connecting(now);
    connected = true;
    last_progress = now;
  }
  moved += header_bytes;
  if (moved != bytes_moved) {
    bytes_moved = moved;
    last_progress = now;
    return true;
  }
  if (now - last_progress < wait_of(settings->progress_timeout_s)) return true;
  return abort("Timeout was reached: nothing received or sent for " +
               seconds(settings->progress_timeout_s));
}

// libcurl calls this about once a second while a transfer waits, and whenever bytes move.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  return static_cast<Transfer*>(user)->may_go_on(received + sent) ? 0 : 1;
}

// libcurl hands over one whole header line at a time, the status lines of interim answers
// (100 Continue) and the blank line after each block included.
size_t on_header(char* line, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view text(line, size * count);
  transfer->header_bytes += static_cast<curl_off_t>(text.size());
  if (text.starts_with("HTTP/")) {
    transfer->head_complete = false;
    transfer->response.retry_after.clear();
  }
  if (text == "\r\n" || text == "\n") transfer->head_complete = true;
  constexpr std::string_view kRetryAfter = "retry-after:";
  if (text.size() > kRetryAfter.size() &&
      util::equal_ignoring_ascii_case(text.substr(0, kRetryAfter.size()), kRetryAfter)) {
    transfer->response.retry_after = util::trim(text.substr(kRetryAfter.size()));
  }
  return text.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t length = size * count;
  transfer->announce_head();
  if (length == 0 || !*transfer->body) return length;
  bool more = false;
  // An exception must not unwind through libcurl; it ends the transfer.
  try {
    more = (*transfer->body)(std::string_view(data, length));
  } catch (const std::bad_alloc&) {
    transfer->abort("out of memory while receiving the answer");
    return 0;
  } catch (...) {
    more = false;
  }
  if (more) return length;
  transfer->abort("transfer aborted by the reader");
  return 0;  // anything but `length` makes libcurl end the transfer
}

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  try {
    return static_cast<BodySource*>(user)->read(buffer, size * count);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

// libcurl seeks only back to the start, when it sends the request again on a new connection.
int on_seek(void* user, curl_off_t offset, int origin) {
  if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
  try {
    return static_cast<BodySource*>(user)->rewind() ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
  } catch (...) {
    return CURL_SEEKFUNC_FAIL;
  }
}

class CurlClient : public Client {
 public:
  explicit CurlClient(Settings settings) : m_settings(settings) { init_curl_once(); }

  std::expected<Response, std::string> perform(const Request& request, const HeadSink& head,
                                               const BodySink& body) override;
  void close_idle_connections() override { m_easy.reset(); }
  void perform_together(std::span<Exchange> exchanges, size_t parallel) override;

 private:
  // A handle with the client's settings; `tls` (kept as long as its connections) is given the
  // CA file's certificates.
  EasyHandle make_handle(char* error_buffer, TlsSetup& tls);
  std::string error(const Request& request, std::string_view reason) const;
  bool set_method(CURL* easy, const Request& request);
  // Sets what is particular to `request` on `easy`; the error when it cannot be sent.
  std::optional<std::string> prepare(CURL* easy, const Request& request, HeaderList& headers);
  // What became of a transfer that libcurl ended with `code`.
  std::expected<Response, std::string> outcome(const Request& request, Transfer& transfer,
                                               CURLcode code, const char* error_buffer) const;

  Settings m_settings;
  EasyHandle m_easy;
  TlsSetup m_tls;
  char m_error_buffer[CURL_ERROR_SIZE] = {};
};

// The settings that stay the same for every request of the client.
EasyHandle CurlClient::make_handle(char* error_buffer, TlsSetup& tls) {
  EasyHandle handle(curl_easy_init());
  CURL* easy = handle.get();
  if (easy == nullptr) return handle;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, m_settings.max_idle_connections);
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, m_settings.max_idle_age_s);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, on_tls_context);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  // A drip below the floor rate holds a pass as long as silence would, so it fails as soon.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, m_settings.floor_rate);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, bounded(m_settings.progress_timeout_s));
  // Large answers arrive in fewer, larger pieces: fewer reads and fewer parser calls.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, m_settings.keepalive_s);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, m_settings.keepalive_s);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_settings.ca_file.empty()) {
    // That file alone, as read at start (on_tls_context): libcurl reads no file or directory
    // of roots, nor keeps a store of its own. A file that could not be read trusts nothing.
    const auto& store = trusted_certificates(m_settings.ca_file);
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    tls.store = store ? *store : nullptr;
  } else {
    // Debian's libcurl ignores these variables; honour them as other TLS clients do.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
      curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
      curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
    }
  }
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &tls);
  // libcurl reads the proxy variables by default; an empty proxy turns that off.
  if (!m_settings.use_env_proxy) curl_easy_setopt(easy, CURLOPT_PROXY, "");
  if (m_settings.cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  return handle;
}

bool CurlClient::set_method(CURL* easy, const Request& request) {
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
  if (request.method == "GET") return curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  if (request.method == "HEAD") return curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
  if (BodySource* source = request.body_source; source != nullptr) {
    // Without post fields libcurl takes the body from the read function.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(source->size()));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, source);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, on_seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, source);
  } else {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (request.method == "POST") return true;
  return curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
}

std::string CurlClient::error(const Request& request, std::string_view reason) const {
  return failure_text(request, reason);
}

std::optional<std::string> CurlClient::prepare(CURL* easy, const Request& request,
                                               HeaderList& headers) {
  bool listed = true;
  bool has_expect = false;
  for (const auto& [name, value] : request.headers) {
    // libcurl sends a header as it is given: a line break in a value (a session id a server
    // chose) would start a header or a request of its own, and a NUL would end it early.
    if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return error(request, "the header " + name + " holds a line break or NUL and is not sent");
    }
    // "Name;" is libcurl's way to send a header with an empty value.
    listed = listed && headers.append(value.empty() ? name + ";" : name + ": " + value);
    has_expect = has_expect || util::equal_ignoring_ascii_case(name, "Expect");
  }
  // Large bodies would otherwise wait for "100 Continue", which not every server sends.
  if (!has_expect) listed = listed && headers.append("Expect:");
  if (!listed) return error(request, "out of memory for the request headers");

  if (!set_method(easy, request)) return error(request, "unsupported method");
  if (util::stop_signal() != 0 && !request.ends_session) return error(request, stopped());
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  // libcurl's limit covers the whole set-up; the handshake's own limit is kept by on_progress.
  bool tls = request.url.starts_with("https:");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                   bounded(m_settings.connect_timeout_s) +
                       (tls ? bounded(m_settings.tls_handshake_timeout_s) : 0));
  if (request.basic_user.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(easy, CURLOPT_PASSWORD, nullptr);
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC));
    curl_easy_setopt(easy, CURLOPT_USERNAME, request.basic_user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, request.basic_password.c_str());
  }
  return std::nullopt;
}

// The transfer's state where the callbacks find it.
void attach(CURL* easy, Transfer& transfer) {
  transfer.easy = easy;
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
}

std::expected<Response, std::string> CurlClient::outcome(const Request& request, Transfer& transfer,
                                                         CURLcode code,
                                                         const char* error_buffer) const {
  if (transfer.aborted) return std::unexpected(error(request, transfer.abort_reason));
  // libcurl takes a connection closed inside the headers of an answer without a body for its end.
  if (code == CURLE_OK && !transfer.head_complete) {
    return std::unexpected(error(request, "answer cut off before the end of its headers"));
  }
  if (code == CURLE_PARTIAL_FILE) {
    return std::unexpected(error(request, "answer cut off before the end of its body"));
  }
  // libcurl's own bound on one header line, which it reports as memory running out.
  if (code == CURLE_OUT_OF_MEMORY && transfer.connected && !transfer.head_complete) {
    return std::unexpected(error(request, "an answer header longer than " +
                                              std::to_string(CURL_MAX_HTTP_HEADER) + " bytes"));
  }
  if (code != CURLE_OK) {
    std::string reason = curl_easy_strerror(code);
    std::string detail = error_buffer;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (!detail.empty() && detail != reason) reason += ": " + detail;
    return std::unexpected(error(request, reason));
  }
  transfer.announce_head();
  return transfer.response;
}

std::expected<Response, std::string> CurlClient::perform(const Request& request,
                                                         const HeadSink& head,
                                                         const BodySink& body) {
  if (!m_easy) m_easy = make_handle(m_error_buffer, m_tls);
  CURL* easy = m_easy.get();
  if (easy == nullptr) return std::unexpected(error(request, "cannot create a libcurl handle"));
  HeaderList headers;
  if (std::optional<std::string> refused = prepare(easy, request, headers)) {
    return std::unexpected(std::move(*refused));
  }

  Transfer transfer;
  transfer.settings = &m_settings;
  transfer.request = &request;
  transfer.head = &head;
  transfer.body = &body;
  attach(easy, transfer);
  m_error_buffer[0] = '\0';
  t_handshake = &transfer.handshake;
  CURLcode code = curl_easy_perform(easy);
  t_handshake = nullptr;
  // The header list and the body source die with this call; the handle must not keep pointing
  // at them.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (request.body_source != nullptr) {
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, nullptr);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, nullptr);
  }
  return outcome(request, transfer, code, m_error_buffer);
}

// One exchange of perform_together under way: its own handle, headers and callbacks' state.
struct Together {
  Exchange* exchange = nullptr;
  EasyHandle easy;
  HeaderList headers;
  Transfer transfer;
  TlsSetup tls{.store = nullptr, .handshake = &transfer.handshake};
  char error_buffer[CURL_ERROR_SIZE] = {};
};

void CurlClient::perform_together(std::span<Exchange> exchanges, size_t parallel) {
  parallel = std::max<size_t>(parallel, 1);
  // Every transfer's state outlives the multi handle, which closes the connections whose TLS
  // contexts point at it.
  std::vector<std::unique_ptr<Together>> all;
  MultiHandle multi(curl_multi_init());
  if (!multi) {
    for (Exchange& e : exchanges) {
      e.result = std::unexpected(error(e.request, "cannot create a libcurl multi handle"));
    }
    return;
  }
  // The connections of these transfers are their own, closed when they are all done.
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(parallel));
  std::vector<Together*> running;
  size_t next = 0;
  auto start_next = [&] {
    Exchange& e = exchanges[next++];
    auto t = std::make_unique<Together>();
    t->exchange = &e;
    t->easy = make_handle(t->error_buffer, t->tls);
    if (!t->easy) {
      e.result = std::unexpected(error(e.request, "cannot create a libcurl handle"));
      return;
    }
    if (std::optional<std::string> refused = prepare(t->easy.get(), e.request, t->headers)) {
      e.result = std::unexpected(std::move(*refused));
      return;
    }
    t->transfer.settings = &m_settings;
    t->transfer.request = &e.request;
    t->transfer.head = &e.head;
    t->transfer.body = &e.body;
    attach(t->easy.get(), t->transfer);
    curl_easy_setopt(t->easy.get(), CURLOPT_PRIVATE, t.get());
    if (curl_multi_add_handle(multi.get(), t->easy.get()) != CURLM_OK) {
      e.result = std::unexpected(error(e.request, "cannot start the transfer"));
      return;
    }
    running.push_back(t.get());
    all.push_back(std::move(t));
  };
  while (true) {
    while (next < exchanges.size() && running.size() < parallel) start_next();
    if (running.empty()) break;
    int active = 0;
    if (curl_multi_perform(multi.get(), &active) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      char* own = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &own);
      auto* done = reinterpret_cast<Together*>(own);
      done->exchange->result = outcome(done->exchange->request, done->transfer,
                                       message->data.result, done->error_buffer);
      curl_multi_remove_handle(multi.get(), done->easy.get());
      std::erase(running, done);
    }
    // Wakes for any socket, and at least once a second for the progress callbacks' bounds.
    if (active > 0) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  for (Together* t : running) {
    t->exchange->result = std::unexpected(error(t->exchange->request, "the transfer broke off"));
    curl_multi_remove_handle(multi.get(), t->easy.get());
  }
}

}  // namespace

std::string failure_text(const Request& request, std::string_view reason) {
  std::string text = method_word(request.method);
  text += " \"";
  text += shown_url(request.url);
  text += "\": ";
  text += reason;
  return text;
}

std::unique_ptr<Client> make_curl_client(Settings settings) {
  return std::make_unique<CurlClient>(settings);
}

}  // namespace http
