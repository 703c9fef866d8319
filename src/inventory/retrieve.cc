#include "inventory/retrieve.h"

#include <span>
#include <utility>

namespace inventory {

vim::Result<vim::ObjectContent> read_all(vcenter::Session& session, const vim::Mor& ref) {
  vim::PropertyFilterSpec spec;
  spec.propSet.push_back(vim::PropertySpec{.type = ref.type, .all = true, .pathSet = {}});
  spec.objectSet.push_back(vim::ObjectSpec{.obj = ref, .skip = false});
  vim::ObjectContent record;
  bool filled = false;
  auto sent = session.client().RetrieveProperties(session.content().propertyCollector, spec,
                                                  [&](vim::ObjectContent&& object) {
                                                    // One object was asked for; should the server
                                                    // send more, the first one counts.
                                                    if (!filled) record = std::move(object);
                                                    filled = true;
                                                    return vim::Result<void>{};
                                                  });
  if (!sent) return std::unexpected(sent.error());
  return record;
}

vim::Result<void> read_paths(vcenter::Session& session, const std::string& type,
                             std::vector<std::string> paths, const std::vector<vim::Mor>& refs,
                             const vim::ObjectSink& sink, std::vector<std::string> kept_paths) {
  vim::PropertyFilterSpec spec;
  spec.kept_paths = std::move(kept_paths);
  spec.propSet.push_back(
      vim::PropertySpec{.type = type, .all = false, .pathSet = std::move(paths)});
  spec.objectSet.reserve(refs.size());
  for (const vim::Mor& ref : refs)
    spec.objectSet.push_back(vim::ObjectSpec{.obj = ref, .skip = false});
  return session.client().RetrieveProperties(session.content().propertyCollector, spec,
                                             [&](vim::ObjectContent&& object) -> vim::Result<void> {
                                               if (!object.missingSet.empty()) {
                                                 return vim::fail(object.missingSet.front().fault);
                                               }
                                               return sink(std::move(object));
                                             });
}

vim::Result<void> read_present_paths(vcenter::Session& session, const util::Context& ctx,
                                     const std::string& type, const std::vector<std::string>& paths,
                                     const std::vector<vim::Mor>& refs, const vim::ObjectSink& sink,
                                     const std::vector<std::string>& kept_paths, MorSet& vanished) {
  // Once part of an answer went to the sink, sending again could deliver it twice.
  bool delivered = false;
  vim::ObjectSink noting = [&](vim::ObjectContent&& object) {
    delivered = true;
    return sink(std::move(object));
  };
  vim::Result<void> sent = read_paths(session, type, paths, refs, noting, kept_paths);
  std::span<const vim::Mor> asked = refs;
  std::vector<vim::Mor> kept;  // what is sent again, which `asked` then views
  for (int resends = 0; !sent && !delivered; ++resends) {
    vim::Result<MorSet> gone = find_vanished(session, asked, sent.error(), resends, ctx);
    if (!gone) return std::unexpected(gone.error());
    kept = without(asked, *gone);
    asked = kept;
    vanished.insert(gone->begin(), gone->end());
    if (kept.empty()) return {};
    sent = read_paths(session, type, paths, kept, noting, kept_paths);
  }
  return sent;
}

}  // namespace inventory
