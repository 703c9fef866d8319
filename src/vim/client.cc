#include "vim/client.h"

#include "vim/soap_client.h"

namespace vim {

std::unique_ptr<Client> make_soap_client(std::string url, http::Settings settings) {
  return std::make_unique<SoapClient>(std::move(url), http::make_curl_client(settings));
}

}  // namespace vim
