#include "inventory/inventory.h"

namespace inventory {

std::optional<vcenter::Session> open_run(const config::VCenter&, const util::Context&,
                                         const vcenter::ClientFactory&) {
  return std::nullopt;
}

}  // namespace inventory
