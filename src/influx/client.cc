#include "influx/client.h"

namespace influx {

std::expected<std::unique_ptr<Writer>, Error> make_client(const std::string&, const std::string&,
                                                          const std::string&) {
  return std::unexpected(Error{"not implemented"});
}

}  // namespace influx
