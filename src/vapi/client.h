#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/client.h"
#include "vapi/json_answer.h"

// vCenter's REST (vAPI) endpoint, under /rest/com/vmware/cis/: the paths every vCenter from
// 6.5 to 8 serves (the newer /api paths begin with 7.0 U2).
namespace vapi {

// A session of the REST endpoint over an http::Client. The session ends exactly once: by
// logout() or, failing that, on destruction, whatever way its user's work ended.
class Client {
 public:
  // `base_url` is https://host[:port], without user information.
  Client(std::string base_url, std::unique_ptr<http::Client> http);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Opens the session with Basic authentication (POST .../session); its id goes with every
  // later request as the vmware-api-session-id header.
  std::expected<void, std::string> login(std::string_view user, std::string_view password);
  // Ends it (DELETE .../session) and closes the idle connections. Later calls do nothing.
  std::expected<void, std::string> logout();

  // `method` to base_url + `path` with a JSON `body` (none when empty); a 200 answer's values go
  // to `reader`. Any other status is an error with the server's vAPI error text.
  std::expected<void, std::string> call(std::string_view method, std::string_view path,
                                        std::string body, JsonReader& reader);
  // GET of each path, several under way at once; answer i goes to readers[i], and each has a
  // result of its own.
  std::vector<std::expected<void, std::string>> get_together(const std::vector<std::string>& paths,
                                                             std::span<JsonReader* const> readers);

  // Requests get_together has under way at once: the answers of a real vCenter take milliseconds
  // each, and a few connections more are nothing to it.
  static constexpr size_t kParallelRequests = 8;

 private:
  std::expected<void, std::string> exchange(http::Request& request, JsonReader& reader);
  void add_headers(http::Request& request) const;

  std::string m_base_url;
  std::unique_ptr<http::Client> m_http;
  std::string m_session;  // empty: none open
};

}  // namespace vapi
