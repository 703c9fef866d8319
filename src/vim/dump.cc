#include "vim/dump.h"

#include "util/server_text.h"
#include "util/text.h"

namespace vim {
namespace {

void indent(std::string& out, size_t depth) { out.append(depth, ' '); }

void type_name(std::string& out, std::string_view type) {
  if (type.empty()) return;
  out.push_back('(');
  out.append(type);
  out += ") ";
}

// A reference's texts are the server's: a line break in one continues indented, as in a log line.
void reference(std::string& out, std::string_view type, std::string_view value) {
  out += "(ManagedObjectReference) ";
  util::append_continued(out, type, true);
  out.push_back(':');
  util::append_continued(out, value, true);
}

// Writes `v` from the current position on; nested lines are indented below `depth`.
void value(std::string& out, const vim::Node& v, std::string_view fallback_type, size_t depth) {
  if (!v.ref_type.empty()) {
    reference(out, v.ref_type, v.text);
    return;
  }
  type_name(out, v.type.empty() ? fallback_type : std::string_view(v.type));
  if (v.children.empty()) {
    out += util::quote(v.text);
    return;
  }
  out += "{\n";
  for (size_t i = 0; i < v.children.size(); ++i) {
    const vim::Node& member = v.children[i];
    indent(out, depth + 1);
    out += member.name;
    out += ": ";
    value(out, member, {}, depth + 1);
    if (i + 1 < v.children.size()) out.push_back(',');
    out.push_back('\n');
  }
  indent(out, depth);
  out.push_back('}');
}

void list_head(std::string& out, std::string_view element_type, size_t len, size_t cap) {
  out += "([]";
  out.append(element_type);
  out += ") ";
  if (len > 0) {
    out += "(len=" + std::to_string(len) + " cap=" + std::to_string(cap) + ") ";
  }
  out += "{\n";
}

}  // namespace

std::string dump(const std::vector<vim::Mor>& refs) {
  std::string out;
  out.reserve(64 + refs.size() * 48);
  list_head(out, "ManagedObjectReference", refs.size(), refs.capacity());
  for (size_t i = 0; i < refs.size(); ++i) {
    out.push_back(' ');
    reference(out, refs[i].type, refs[i].value);
    if (i + 1 < refs.size()) out.push_back(',');
    out.push_back('\n');
  }
  out += "}\n";
  return out;
}

std::string dump(const vim::Node& v) {
  std::string out;
  value(out, v, {}, 0);
  out.push_back('\n');
  return out;
}

std::string dump(std::string_view element_type, const std::vector<vim::Node>& list) {
  std::string out;
  list_head(out, element_type, list.size(), list.capacity());
  for (size_t i = 0; i < list.size(); ++i) {
    indent(out, 1);
    value(out, list[i], element_type, 1);
    if (i + 1 < list.size()) out.push_back(',');
    out.push_back('\n');
  }
  out += "}\n";
  return out;
}

}  // namespace vim
