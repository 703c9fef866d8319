#include "inventory/vanished.h"

#include <algorithm>

#include "report/log_texts.h"
#include "vim/object_types.h"

namespace inventory {
namespace {

// The objects of `refs` that still exist, in one request for no property at all, so that the
// answer holds little more than their references. Missing objects are left out of the answer
// (or come with a missing-set entry, which says the same) instead of failing it.
vim::Result<MorSet> find_present(vcenter::Session& session, std::span<const vim::Mor> refs) {
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(
      vim::PropertySpec{.type = vim::kManagedEntity, .all = false, .pathSet = {}});
  spec.objectSet.reserve(refs.size());
  for (const vim::Mor& ref : refs)
    spec.objectSet.push_back(vim::ObjectSpec{.obj = ref, .skip = false});
  spec.reportMissingObjectsInResults = true;
  MorSet present;
  auto sent =
      session.client().RetrieveProperties(session.content().propertyCollector, spec,
                                          [&](vim::ObjectContent&& object) -> vim::Result<void> {
                                            if (object.missingSet.empty())
                                              present.insert(std::move(object.obj));
                                            return {};
                                          });
  if (!sent) return std::unexpected(sent.error());
  return present;
}

}  // namespace

vim::Result<MorSet> find_vanished(vcenter::Session& session, std::span<const vim::Mor> refs,
                                  const vim::Error& error, int resends, const util::Context& ctx) {
  if (resends >= kMostResendsWithoutVanished || error.gone_object.empty() ||
      std::find(refs.begin(), refs.end(), error.gone_object) == refs.end()) {
    return std::unexpected(error);
  }
  // Should the search fail, the request's own failure is the one to report.
  vim::Result<MorSet> present = find_present(session, refs);
  if (!present) return std::unexpected(error);
  MorSet gone;
  for (const vim::Mor& ref : refs) {
    if (!present->contains(ref) && gone.insert(ref).second) {
      ctx.errlog.log({report::kObjectVanished + vim::to_string(ref)});
    }
  }
  if (gone.empty()) return std::unexpected(error);
  return gone;
}

std::vector<vim::Mor> without(std::span<const vim::Mor> refs, const MorSet& gone) {
  std::vector<vim::Mor> kept;
  kept.reserve(refs.size());
  for (const vim::Mor& ref : refs) {
    if (!gone.contains(ref)) kept.push_back(ref);
  }
  return kept;
}

}  // namespace inventory
