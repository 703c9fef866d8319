#include "inventory/retrieve.h"

#include <algorithm>
#include <utility>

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

vim::Result<MorSet> PropertyReader::find_vanished(std::span<const vim::Mor> refs,
                                                  const vim::Error& error, int resends) {
  if (resends >= kMostResendsWithoutVanished || error.gone_object.empty() ||
      std::find(refs.begin(), refs.end(), error.gone_object) == refs.end()) {
    return std::unexpected(error);
  }
  // Should the search fail, the request's own failure is the one to report.
  vim::Result<MorSet> present = find_present(m_session, refs);
  if (!present) return std::unexpected(error);
  MorSet gone;
  for (const vim::Mor& ref : refs) {
    if (!present->contains(ref) && gone.insert(ref).second) {
      m_ctx.errlog.log({report::kObjectVanished + vim::to_string(ref)});
    }
  }
  if (gone.empty()) return std::unexpected(error);
  return gone;
}

vim::Result<void> PropertyReader::read(const PropertyRequest& request,
                                       const vim::ObjectSink& sink) {
  vim::PropertyFilterSpec spec;
  spec.kept_paths = request.kept_paths;
  spec.propSet.push_back(
      vim::PropertySpec{.type = request.type, .all = false, .pathSet = request.paths});
  spec.objectSet.reserve(request.objects.size());
  for (const vim::Mor& ref : request.objects)
    spec.objectSet.push_back(vim::ObjectSpec{.obj = ref, .skip = false});
  return m_session.client().RetrieveProperties(
      m_session.content().propertyCollector, spec,
      [&](vim::ObjectContent&& object) -> vim::Result<void> {
        if (!object.missingSet.empty()) return vim::fail(object.missingSet.front().fault);
        return sink(std::move(object));
      });
}

vim::Result<void> PropertyReader::read_present(const PropertyRequest& request,
                                               const vim::ObjectSink& sink) {
  // Once part of an answer went to the sink, sending again could deliver it twice.
  bool delivered = false;
  vim::ObjectSink noting = [&](vim::ObjectContent&& object) {
    delivered = true;
    return sink(std::move(object));
  };
  vim::Result<void> sent = read(request, noting);
  std::vector<vim::Mor> kept;  // what is sent again
  for (int resends = 0; !sent && !delivered; ++resends) {
    std::span<const vim::Mor> asked = resends == 0 ? request.objects : kept;
    vim::Result<MorSet> gone = find_vanished(asked, sent.error(), resends);
    if (!gone) return std::unexpected(gone.error());
    if (resends == 0) kept.assign(request.objects.begin(), request.objects.end());
    std::erase_if(kept, [&](const vim::Mor& ref) { return gone->contains(ref); });
    m_vanished.insert(gone->begin(), gone->end());
    if (kept.empty()) return {};
    PropertyRequest again = request;
    again.objects = kept;
    sent = read(again, noting);
  }
  return sent;
}

}  // namespace inventory
