#include "vcenter/session.h"

#include <utility>

#include "report/forms.h"
#include "report/log_texts.h"
#include "vcenter/address.h"
#include "vcenter/login.h"
#include "vim/soap_client.h"

namespace vcenter {

ClientFactory soap_client_factory(http::Settings settings, http::Traffic* traffic) {
  return [settings, traffic](const std::string& url) -> std::unique_ptr<vim::Client> {
    std::unique_ptr<http::Client> http = http::make_curl_client(settings);
    if (traffic != nullptr) http = http::counting_client(std::move(http), *traffic);
    return std::make_unique<vim::SoapClient>(url, std::move(http));
  };
}

Session::Session(std::unique_ptr<vim::Client> client, vim::ServiceContent content)
    : m_client(std::move(client)), m_content(std::move(content)) {}

Session::Session(Session&& other) noexcept
    : m_client(std::move(other.m_client)),
      m_content(std::move(other.m_content)),
      m_logged_out(other.m_logged_out) {}

Session& Session::operator=(Session&& other) noexcept {
  if (this != &other) {
    // The session being replaced still has to end.
    logout();
    m_client = std::move(other.m_client);
    m_content = std::move(other.m_content);
    m_logged_out = other.m_logged_out;
  }
  return *this;
}

Session::~Session() { logout(); }

vim::Result<void> Session::logout() {
  if (!m_client || m_logged_out) return {};
  m_logged_out = true;
  vim::Result<void> result = m_client->Logout(m_content.sessionManager);
  m_client->CloseIdleConnections();
  return result;
}

namespace {

// Opens the session on a fresh client.
std::expected<Session, vim::Error> open_session(const Address& address,
                                                const ClientFactory& factory) {
  if (host_missing(address)) {
    return std::unexpected(vim::Error{"no host in \"" + address.url + "\""});
  }
  std::unique_ptr<vim::Client> client = factory(address.url);
  if (!client) {
    return std::unexpected(vim::Error{"could not create the vSphere client"});
  }
  vim::Result<vim::ServiceContent> content = client->RetrieveServiceContent();
  if (!content) return std::unexpected(content.error());
  vim::Result<void> login =
      client->Login(content->sessionManager, address.user, address.password, "en_US");
  if (!login) return std::unexpected(login.error());
  return Session(std::move(client), std::move(*content));
}

std::expected<Session, LoginFailure> log_in(const Login& login, const ClientFactory& factory) {
  std::expected<Address, LoginFailure> address = login_address(login);
  if (!address) return std::unexpected(std::move(address.error()));
  std::expected<Session, vim::Error> session = open_session(*address, factory);
  if (!session) return std::unexpected(LoginFailure{report::kCannotConnect, session.error().text});
  return std::move(*session);
}

}  // namespace

std::optional<Session> connect(const Login& login, const util::Context& ctx,
                               const ClientFactory& factory) {
  ctx.stdlog.log({report::kConnecting + login.address});
  std::expected<Session, LoginFailure> session = log_in(login, factory);
  if (!session) {
    const LoginFailure& failure = session.error();
    report::log_failure(ctx.errlog, {failure.heading, login.address}, failure.error);
    // The connection pair once more, as the log has always had it (see report/log_texts.h).
    report::log_failure(ctx.errlog, {report::kCannotConnect, login.address}, failure.error);
    return std::nullopt;
  }
  return std::move(*session);
}

}  // namespace vcenter
