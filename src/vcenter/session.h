#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/config.h"
#include "http/client.h"
#include "http/traffic.h"
#include "util/logger.h"
#include "vcenter/target.h"
#include "vim/client.h"

namespace vcenter {

// Makes the vSphere client for a server address without user information
// (https://host[:port]/sdk). Tests hand in fakes; the program uses soap_client_factory().
using ClientFactory = std::function<std::unique_ptr<vim::Client>(const std::string& url)>;
// With `traffic`, the requests of every client made and the bytes of their answers are added
// to it; it must outlive those clients.
ClientFactory soap_client_factory(http::Settings settings = {}, http::Traffic* traffic = nullptr);

// An open vSphere session. The logout (Logout to the session manager, then closing the idle
// connections) happens exactly once: by logout() or, failing that, on destruction.
class Session {
 public:
  Session(std::unique_ptr<vim::Client> client, vim::ServiceContent content);
  Session(Session&& other) noexcept;
  Session& operator=(Session&& other) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  vim::Client& client() { return *m_client; }
  const vim::ServiceContent& content() const { return m_content; }
  // The Logout request's result; callers ignore it. Later calls do nothing.
  vim::Result<void> logout();

 private:
  std::unique_ptr<vim::Client> m_client;
  vim::ServiceContent m_content;
  // The client stays after the logout, so that a late request fails as the server says.
  bool m_logged_out = false;
};

// Opens an authenticated session with the vCenter of `login`, writing its own log lines. A
// failure is reported here, in full: nothing is left for the caller to write.
std::optional<Session> connect(const Login& login, const util::Context& ctx,
                               const ClientFactory& factory);

}  // namespace vcenter
