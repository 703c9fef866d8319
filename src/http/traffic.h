#pragma once

#include <cstdint>
#include <memory>

#include "http/client.h"

namespace http {

// What went through a client: the requests it made and the body bytes of their answers.
struct Traffic {
  int64_t requests = 0;
  int64_t bytes_received = 0;
};

// `inner` with every request and the answer bytes it passes on added to `traffic`, which must
// outlive the client. A request counts once however it ended.
std::unique_ptr<Client> counting_client(std::unique_ptr<Client> inner, Traffic& traffic);

}  // namespace http
