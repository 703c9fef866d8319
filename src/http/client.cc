#include "http/client.h"

namespace http {

std::unique_ptr<Client> make_curl_client(Settings) { return nullptr; }

}  // namespace http
