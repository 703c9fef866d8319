#include "vcenter/rest_session.h"

#include <utility>

#include "vcenter/address.h"
#include "vcenter/login.h"

namespace vcenter {

RestFactory rest_client_factory(http::Settings settings, http::Traffic* traffic) {
  // The session id goes in a header of its own; no cookie is needed.
  settings.cookies = false;
  return [settings, traffic]() -> std::unique_ptr<http::Client> {
    std::unique_ptr<http::Client> http = http::make_curl_client(settings);
    if (traffic != nullptr) http = http::counting_client(std::move(http), *traffic);
    return http;
  };
}

std::expected<std::unique_ptr<vapi::Client>, std::string> open_rest_session(
    const Login& login, const RestFactory& factory) {
  std::expected<Address, LoginFailure> address = login_address(login);
  if (!address) return std::unexpected(std::move(address.error().error));
  if (host_missing(*address)) {
    return std::unexpected("no host in \"" + address->url + "\"");
  }
  std::unique_ptr<http::Client> http = factory ? factory() : nullptr;
  if (!http) return std::unexpected(std::string("could not create the REST client"));
  // https://host[:port], the SOAP address without its path.
  std::string base = address->url.substr(0, address->url.find('/', std::string("https://").size()));
  auto client = std::make_unique<vapi::Client>(std::move(base), std::move(http));
  if (auto opened = client->login(address->user, address->password); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  return client;
}

}  // namespace vcenter
