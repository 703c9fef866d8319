#include "vim/client.h"

namespace vim {

std::unique_ptr<Client> make_soap_client(std::string, http::Settings) { return nullptr; }

}  // namespace vim
