#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inventory/inventory.h"
#include "util/logger.h"
#include "vcenter/rest_session.h"
#include "vcenter/target.h"

// vSphere tags (of the categories TagCategories lists) as tags of the points, read through the
// REST endpoint: the requests grow with the tags of the listed categories, not with the objects.
// Requests: the session, the category list, each category, each listed category's tags, the
// objects of all those tags at once, the name of each tag that labels an object, the logout.
namespace inventory {

// An object's tag value for one category: the names of its tags in the category, control
// characters blanked, sorted by byte value and joined by ","; a comma inside a name is written
// "\,".
std::string joined_tag_names(std::vector<std::string> names);

// The tags of `categories` on every VM, host, cluster, datastore, resource pool and datacenter
// that has some, added to its `tables.labels` under the category's name. The session is opened and ended here. A
// listed category the vCenter does not have is logged and skipped. False when the tags could
// not be read, which is reported ("Could not read vSphere tags from vcenter: " and the address and
// the error); the tables are then left as they were.
bool read_vsphere_tags(const vcenter::Login& login, const std::vector<std::string>& categories,
                       const vcenter::RestFactory& factory, const util::Context& ctx,
                       Tables& tables);

}  // namespace inventory
