#include "inventory/vsphere_tags.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "inventory/custom_attributes.h"
#include "inventory/labels.h"
#include "report/forms.h"
#include "report/log_texts.h"
#include "util/text.h"
#include "vapi/tagging.h"
#include "vim/object_types.h"

namespace inventory {
namespace {

template <class T>
using Result = vapi::Result<T>;

// The objects whose points carry tags.
bool has_points(std::string_view type) {
  return type == vim::kVirtualMachine || type == vim::kHostSystem ||
         type == vim::kClusterComputeResource || type == vim::kDatastore ||
         type == vim::kResourcePool || type == vim::kDatacenter;
}

// A tag of a listed category: the category's place in the list, and the tag's name once it is
// known to label an object.
struct TagInfo {
  size_t category = 0;
  std::string name;
};

struct ListedTags {
  std::vector<std::string> ids;
  std::vector<TagInfo> tags;  // in step with ids
};

// The ids of the listed categories the server has, by their place in `categories` (empty for
// one it does not have). A name listed twice counts once.
Result<std::vector<std::string>> find_categories(vapi::Client& client,
                                                 const std::vector<std::string>& categories) {
  std::vector<std::string> found(categories.size());
  Result<std::vector<std::string>> ids = vapi::list_categories(client);
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (const std::string& id : *ids) {
    Result<std::string> name = vapi::category_name(client, id);
    if (!name) return std::unexpected(std::move(name.error()));
    auto listed = std::ranges::find(categories, *name);
    if (listed != categories.end()) found[listed - categories.begin()] = id;
  }
  return found;
}

Result<ListedTags> find_tags(vapi::Client& client, const std::vector<std::string>& category_ids) {
  ListedTags out;
  for (size_t c = 0; c < category_ids.size(); ++c) {
    if (category_ids[c].empty()) continue;
    Result<std::vector<std::string>> ids = vapi::list_tags_for_category(client, category_ids[c]);
    if (!ids) return std::unexpected(std::move(ids.error()));
    for (std::string& id : *ids) {
      out.ids.push_back(std::move(id));
      out.tags.push_back({c, {}});
    }
  }
  return out;
}

// The tags of each object that has some, as indexes into ListedTags.
using Attached = MorMap<std::vector<uint32_t>>;

Result<Attached> attached_objects(vapi::Client& client, const ListedTags& listed) {
  Attached out;
  auto read = vapi::list_attached_objects_on_tags(
      client, listed.ids, [&](size_t tag, std::string_view type, std::string_view id) {
        if (!has_points(type)) return;
        out[vim::Mor{std::string(type), std::string(id)}].push_back(static_cast<uint32_t>(tag));
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

// The names of the tags that label some object: a tag on none costs no request.
Result<void> name_tags(vapi::Client& client, const Attached& attached, ListedTags& listed) {
  std::vector<bool> used(listed.ids.size());
  for (const auto& [object, tags] : attached) {
    for (uint32_t tag : tags) used[tag] = true;
  }
  std::vector<size_t> wanted;
  std::vector<std::string> ids;
  for (size_t t = 0; t < listed.ids.size(); ++t) {
    if (!used[t]) continue;
    wanted.push_back(t);
    ids.push_back(listed.ids[t]);
  }
  Result<std::vector<std::string>> names = vapi::tag_names(client, ids);
  if (!names) return std::unexpected(std::move(names.error()));
  for (size_t i = 0; i < wanted.size(); ++i) listed.tags[wanted[i]].name = std::move((*names)[i]);
  return {};
}

// Each object's tags, one per category it has tags of.
MorMap<std::vector<Tag>> tags_of(const Attached& attached, const ListedTags& listed,
                                 const std::vector<std::string>& categories, SharedTags& shared) {
  MorMap<std::vector<Tag>> out;
  out.reserve(attached.size());
  std::vector<std::vector<std::string>> names(categories.size());
  for (const auto& [object, tags] : attached) {
    for (uint32_t tag : tags) {
      const TagInfo& info = listed.tags[tag];
      names[info.category].push_back(info.name);
    }
    std::vector<Tag>& kept = out[object];
    for (size_t c = 0; c < names.size(); ++c) {
      if (names[c].empty()) continue;
      kept.push_back(shared.get(categories[c], joined_tag_names(names[c])));
      names[c].clear();
    }
  }
  return out;
}

Result<MorMap<std::vector<Tag>>> read_tags(vapi::Client& client, const vcenter::Login& login,
                                           const std::vector<std::string>& categories,
                                           const util::Context& ctx, SharedTags& shared) {
  Result<std::vector<std::string>> ids = find_categories(client, categories);
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (size_t c = 0; c < categories.size(); ++c) {
    bool repeated = std::find(categories.begin(), categories.begin() + c, categories[c]) !=
                    categories.begin() + c;
    if ((*ids)[c].empty() && !repeated) {
      ctx.errlog.log({report::kTagCategoryMissing + login.address, util::quote(categories[c])});
    }
  }
  Result<ListedTags> listed = find_tags(client, *ids);
  if (!listed) return std::unexpected(std::move(listed.error()));
  Result<Attached> attached = attached_objects(client, *listed);
  if (!attached) return std::unexpected(std::move(attached.error()));
  if (Result<void> named = name_tags(client, *attached, *listed); !named) {
    return std::unexpected(std::move(named.error()));
  }
  return tags_of(*attached, *listed, categories, shared);
}

// The tags, read in a REST session of their own.
Result<MorMap<std::vector<Tag>>> read_tags_in_session(const vcenter::Login& login,
                                                      const std::vector<std::string>& categories,
                                                      const vcenter::RestFactory& factory,
                                                      const util::Context& ctx,
                                                      SharedTags& shared) {
  auto client = vcenter::open_rest_session(login, factory);
  if (!client) return std::unexpected(std::move(client.error()));
  // The client logs its session out as it goes, once the tags are read; the logout's result
  // changes nothing: the tags were read or not.
  return read_tags(**client, login, categories, ctx, shared);
}

}  // namespace

std::string joined_tag_names(std::vector<std::string> names) {
  for (std::string& name : names) name = without_control_characters(std::move(name));
  std::ranges::sort(names);
  // A tag the listing gives twice for an object labels it once.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined.push_back(',');
    for (char c : name) {
      if (c == ',') joined.push_back('\\');
      joined.push_back(c);
    }
  }
  return joined;
}

bool read_vsphere_tags(const vcenter::Login& login, const std::vector<std::string>& categories,
                       const vcenter::RestFactory& factory, const util::Context& ctx,
                       Tables& tables) {
  if (categories.empty()) return true;
  SharedTags shared;
  Result<MorMap<std::vector<Tag>>> tags =
      read_tags_in_session(login, categories, factory, ctx, shared);
  if (!tags) {
    report::log_failure(ctx.errlog, {report::kCannotReadTags, login.address}, tags.error());
    return false;
  }
  for (auto& [object, object_tags] : *tags) {
    Labels& labels = tables.labels[object];
    for (Tag& tag : object_tags) set_tag(labels, std::move(tag));
  }
  return true;
}

}  // namespace inventory
