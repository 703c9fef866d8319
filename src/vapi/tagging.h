#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vapi/client.h"

// The calls of vCenter's tagging service (com.vmware.cis.tagging) the collector makes, all in
// the REST endpoint of vCenter 6.5 and later.
namespace vapi {

template <class T>
using Result = std::expected<T, std::string>;

// The ids of every category (GET .../tagging/category).
Result<std::vector<std::string>> list_categories(Client& client);
// A category's name (GET .../tagging/category/id:ID).
Result<std::string> category_name(Client& client, std::string_view category_id);
// The ids of a category's tags (POST .../tagging/tag/id:ID?~action=list-tags-for-category).
Result<std::vector<std::string>> list_tags_for_category(Client& client,
                                                        std::string_view category_id);
// A tag's name (GET .../tagging/tag/id:ID).
Result<std::string> tag_name(Client& client, std::string_view tag_id);
// The names of many tags, in the order of `tag_ids`: one GET each, several under way at once
// (the REST API has no call that gives many). The first failure in that order is the error.
Result<std::vector<std::string>> tag_names(Client& client, const std::vector<std::string>& tag_ids);

// One object a tag is attached to: the tag's place in the list asked for, and the object's
// managed-object type and id.
using AttachmentSink = std::function<void(size_t tag, std::string_view type, std::string_view id)>;
// The objects of all `tag_ids` in one request (POST
// .../tagging/tag-association?~action=list-attached-objects-on-tags), each given to `sink` as
// it is read. An answer naming a tag that was not asked for is an error.
Result<void> list_attached_objects_on_tags(Client& client, const std::vector<std::string>& tag_ids,
                                           const AttachmentSink& sink);

}  // namespace vapi
