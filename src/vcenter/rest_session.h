#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "http/client.h"
#include "http/traffic.h"
#include "vapi/client.h"
#include "vcenter/target.h"

namespace vcenter {

// Makes the HTTP client of a REST session. Tests hand in their own; the program uses
// rest_client_factory().
using RestFactory = std::function<std::unique_ptr<http::Client>()>;

// Clients with `settings` (those of the vCenter's SOAP sessions, its CAFile included); with
// `traffic`, their requests and answer bytes are added to it, which must outlive them.
RestFactory rest_client_factory(http::Settings settings, http::Traffic* traffic = nullptr);

// A REST session with the vCenter of `login`, opened with the SOAP session's user, password (or
// password file) and CA file. It ends when the client is destroyed, if not before. The error is
// the text of why it could not be opened; nothing is logged here.
std::expected<std::unique_ptr<vapi::Client>, std::string> open_rest_session(
    const Login& login, const RestFactory& factory);

}  // namespace vcenter
