#include "collect/resend.h"

#include <span>
#include <vector>

#include "inventory/retrieve.h"

namespace collect {

vim::PerfRetry resend_without_vanished(vcenter::Session& session, const util::Context& ctx) {
  return [&session, &ctx](std::span<const vim::PerfQuerySpec> specs, const vim::Error& error,
                          int resends) -> vim::Result<std::vector<vim::PerfQuerySpec>> {
    std::vector<vim::Mor> entities;
    entities.reserve(specs.size());
    for (const vim::PerfQuerySpec& spec : specs) entities.push_back(spec.entity);
    vim::Result<inventory::MorSet> gone =
        inventory::PropertyReader(session, ctx).find_vanished(entities, error, resends);
    if (!gone) return std::unexpected(gone.error());
    std::vector<vim::PerfQuerySpec> kept;
    kept.reserve(specs.size());
    for (const vim::PerfQuerySpec& spec : specs) {
      if (!gone->contains(spec.entity)) kept.push_back(spec);
    }
    return kept;
  };
}

}  // namespace collect
