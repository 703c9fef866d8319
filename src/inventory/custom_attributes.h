#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "inventory/inventory.h"
#include "inventory/labels.h"
#include "inventory/summaries.h"
#include "util/logger.h"
#include "vcenter/session.h"

// Custom attributes as tags: vCenter's key/value labels of VMs and hosts, for the names the
// configuration lists.
namespace inventory {

// The keys of the attribute definitions whose name is listed, each with that name. A name may
// have several definitions, one per managed-object type or one for all.
using AttributeKeys = std::unordered_map<int32_t, std::string>;

// The definitions of the CustomFieldsManager whose name is one of `names` (compared exactly),
// from one request; none for no names or a server without the manager. A name the server does
// not define is left out. A failure is reported ("Could not get custom attribute definitions"
// and the error) and gives nothing.
std::optional<AttributeKeys> read_attribute_keys(vcenter::Session& session,
                                                 const std::vector<std::string>& names,
                                                 const util::Context& ctx);

// A label's text as a tag value: a line break would end the point's line, so every control
// character is a blank instead.
std::string without_control_characters(std::string text);

// The tags of one object's custom values into its labels: each value of a listed key that is not
// empty, under the key's name, with every control character replaced by a blank; of two values
// of one name the later counts.
void add_attribute_tags(Labels& labels, const std::vector<CustomValue>& values,
                        const AttributeKeys& keys, SharedTags& shared);

}  // namespace inventory
