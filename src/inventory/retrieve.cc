#include "inventory/retrieve.h"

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

}  // namespace inventory
