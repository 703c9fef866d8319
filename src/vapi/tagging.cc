#include "vapi/tagging.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "util/server_text.h"

namespace vapi {
namespace {

constexpr std::string_view kCategoryPath = "/rest/com/vmware/cis/tagging/category";
constexpr std::string_view kTagPath = "/rest/com/vmware/cis/tagging/tag";
constexpr std::string_view kAssociationPath = "/rest/com/vmware/cis/tagging/tag-association";

// An id as a path segment: "id:" and the id with every byte but letters, digits and "-._~:"
// percent-encoded, so that a server's id cannot change the path or the query.
std::string id_segment(std::string_view id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "/id:";
  for (char c : id) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == ':';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0xF]);
    }
  }
  return out;
}

// {"value": ["id", ...]}; null for none, as some servers write it.
class IdList : public JsonReader {
 public:
  void value(JsonPath path, std::string_view text) override {
    if (path_is(path, {"value", "[]"})) ids.emplace_back(text);
  }
  std::vector<std::string> ids;
};

// {"value": {"name": "...", ...}}
class Name : public JsonReader {
 public:
  void value(JsonPath path, std::string_view text) override {
    if (path_is(path, {"value", "name"})) {
      name = text;
      found = true;
    }
  }
  std::string name;
  bool found = false;
};

Result<std::vector<std::string>> ids(Client& client, std::string_view method, std::string path) {
  IdList list;
  if (auto read = client.call(method, path, {}, list); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return std::move(list.ids);
}

Result<std::string> named(const std::string& path, Name& answer) {
  if (!answer.found) return std::unexpected("GET " + path + ": the answer holds no name");
  return std::move(answer.name);
}

Result<std::string> name(Client& client, std::string path) {
  Name answer;
  if (auto read = client.call("GET", path, {}, answer); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return named(path, answer);
}

// {"value": [{"tag_id": "...", "object_ids": [{"type": "...", "id": "..."}, ...]}, ...]}. The
// members of an entry may come in any order, so an entry's objects are kept until it ends.
class Attachments : public JsonReader {
 public:
  Attachments(const std::vector<std::string>& tag_ids, const AttachmentSink& sink) : m_sink(sink) {
    for (size_t i = 0; i < tag_ids.size(); ++i) m_tags.emplace(tag_ids[i], i);
  }
  void value(JsonPath path, std::string_view text) override {
    if (path_is(path, {"value", "[]", "tag_id"})) {
      m_tag = text;
    } else if (path_is(path, {"value", "[]", "object_ids", "[]", "type"})) {
      m_object.type = text;
    } else if (path_is(path, {"value", "[]", "object_ids", "[]", "id"})) {
      m_object.id = text;
    }
  }
  void object_end(JsonPath path) override {
    if (path_is(path, {"value", "[]", "object_ids", "[]"})) {
      m_objects.push_back(std::move(m_object));
      m_object = {};
    } else if (path_is(path, {"value", "[]"})) {
      end_entry();
    }
  }
  const std::string& error() const { return m_error; }

 private:
  struct Object {
    std::string type;
    std::string id;
  };
  void end_entry() {
    auto tag = m_tags.find(m_tag);
    if (tag == m_tags.end()) {
      if (m_error.empty()) {
        // A server's text, which may be as long as the answer.
        m_error = "the answer names a tag not asked for: " + util::capped_text(m_tag);
      }
    } else {
      for (const Object& o : m_objects) m_sink(tag->second, o.type, o.id);
    }
    m_objects.clear();
    m_tag.clear();
  }

  const AttachmentSink& m_sink;
  std::unordered_map<std::string, size_t> m_tags;
  std::string m_tag;
  Object m_object;
  std::vector<Object> m_objects;
  std::string m_error;
};

}  // namespace

Result<std::vector<std::string>> list_categories(Client& client) {
  return ids(client, "GET", std::string(kCategoryPath));
}

Result<std::string> category_name(Client& client, std::string_view category_id) {
  return name(client, std::string(kCategoryPath) + id_segment(category_id));
}

Result<std::vector<std::string>> list_tags_for_category(Client& client,
                                                        std::string_view category_id) {
  return ids(client, "POST",
             std::string(kTagPath) + id_segment(category_id) + "?~action=list-tags-for-category");
}

Result<std::string> tag_name(Client& client, std::string_view tag_id) {
  return name(client, std::string(kTagPath) + id_segment(tag_id));
}

Result<std::vector<std::string>> tag_names(Client& client,
                                           const std::vector<std::string>& tag_ids) {
  std::vector<std::string> paths;
  paths.reserve(tag_ids.size());
  for (const std::string& id : tag_ids) paths.push_back(std::string(kTagPath) + id_segment(id));
  std::vector<Name> answers(tag_ids.size());
  std::vector<JsonReader*> readers;
  readers.reserve(answers.size());
  for (Name& answer : answers) readers.push_back(&answer);
  std::vector<Result<void>> read = client.get_together(paths, readers);
  std::vector<std::string> names;
  names.reserve(tag_ids.size());
  for (size_t i = 0; i < tag_ids.size(); ++i) {
    if (!read[i]) return std::unexpected(std::move(read[i].error()));
    Result<std::string> name = named(paths[i], answers[i]);
    if (!name) return std::unexpected(std::move(name.error()));
    names.push_back(std::move(*name));
  }
  return names;
}

Result<void> list_attached_objects_on_tags(Client& client, const std::vector<std::string>& tag_ids,
                                           const AttachmentSink& sink) {
  if (tag_ids.empty()) return {};
  Attachments answer(tag_ids, sink);
  std::string body = nlohmann::json{{"tag_ids", tag_ids}}.dump();
  auto read =
      client.call("POST", std::string(kAssociationPath) + "?~action=list-attached-objects-on-tags",
                  std::move(body), answer);
  if (!read) return read;
  if (!answer.error().empty()) return std::unexpected(answer.error());
  return {};
}

}  // namespace vapi
