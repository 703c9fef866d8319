#include "vcenter/session.h"

namespace vcenter {

ClientFactory soap_client_factory() {
  return [](const std::string& url) { return vim::make_soap_client(url, http::Settings{}); };
}

Session::Session(std::unique_ptr<vim::Client> client, vim::ServiceContent content)
    : m_client(std::move(client)), m_content(std::move(content)) {}
Session::Session(Session&& other) noexcept = default;
Session& Session::operator=(Session&& other) noexcept = default;
Session::~Session() { logout(); }

vim::Result<void> Session::logout() { return {}; }

std::expected<Session, vim::Error> Connect(const config::VCenter&, const util::Context&,
                                           const ClientFactory&) {
  return std::unexpected(vim::Error{vim::Error::Kind::transport, "not implemented"});
}

}  // namespace vcenter
