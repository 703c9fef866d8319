#pragma once

#include <string>
#include <vector>

#include "inventory/vanished.h"
#include "util/logger.h"
#include "vcenter/session.h"
#include "vim/types.h"

// The two shapes of RetrieveProperties that discovery and the tables use.
namespace inventory {

// All properties of one object. An answer without the object gives an empty record.
vim::Result<vim::ObjectContent> read_all(vcenter::Session& session, const vim::Mor& ref);

// The properties `paths` of every reference in `refs` (all of type `type`), one object spec per
// reference in order. Each answer object goes to `sink`; an object that lists a missing
// property fails the request with that property's fault before it reaches the sink. Of each
// value only the parts `kept_paths` names are decoded (vim::PropertyFilterSpec), when given.
vim::Result<void> read_paths(vcenter::Session& session, const std::string& type,
                             std::vector<std::string> paths, const std::vector<vim::Mor>& refs,
                             const vim::ObjectSink& sink, std::vector<std::string> kept_paths = {});

// read_paths, sent again without the objects of `refs` that vanished when the server says one
// is gone (see vanished.h); those go into `vanished`. No request when none of `refs` is left.
vim::Result<void> read_present_paths(vcenter::Session& session, const util::Context& ctx,
                                     const std::string& type, const std::vector<std::string>& paths,
                                     const std::vector<vim::Mor>& refs, const vim::ObjectSink& sink,
                                     const std::vector<std::string>& kept_paths, MorSet& vanished);

}  // namespace inventory
