#include "vim/property_decoder.h"

#include <algorithm>

namespace vim {
namespace {

std::string take_text(Node& parent, std::string_view child) {
  for (Node& c : parent.children) {
    if (c.name == child) return std::move(c.text);
  }
  return {};
}

// A LocalizedMethodFault: its message when it has one, else the type of the inner fault.
std::string fault_text(const Node* fault) {
  if (fault == nullptr) return {};
  if (const Node* message = fault->child("localizedMessage"); message && !message->text.empty()) {
    return message->text;
  }
  if (const Node* inner = fault->child("fault"); inner != nullptr) {
    return inner->type.empty() ? inner->name : inner->type;
  }
  return fault->type;
}

}  // namespace

ObjectContent to_object_content(Node&& returnval) {
  ObjectContent content;
  for (Node& c : returnval.children) {
    if (c.name == "obj") {
      content.obj = Mor{std::move(c.ref_type), std::move(c.text)};
    } else if (c.name == "propSet") {
      DynamicProperty p;
      p.name = take_text(c, "name");
      for (Node& v : c.children) {
        if (v.name == "val") p.val = std::move(v);
      }
      if (p.val.name.empty()) p.val.name = "val";
      content.propSet.push_back(std::move(p));
    } else if (c.name == "missingSet") {
      MissingProperty m;
      m.path = take_text(c, "path");
      m.fault = fault_text(c.child("fault"));
      content.missingSet.push_back(std::move(m));
    }
  }
  return content;
}

PropertiesHandler::PropertiesHandler(const ObjectSink& sink,
                                     const std::vector<std::string>& kept_paths)
    : m_sink(sink) {
  for (std::string_view path : kept_paths) {
    std::vector<KeptName>* level = &m_kept;
    for (size_t at = 0;;) {
      size_t dot = std::min(path.find('.', at), path.size());
      std::string_view name = path.substr(at, dot - at);
      auto it = std::find_if(level->begin(), level->end(),
                             [&](const KeptName& k) { return k.name == name; });
      if (it == level->end())
        it = level->insert(level->end(), KeptName{std::string(name), false, {}});
      if (dot == path.size()) {
        it->all = true;
        it->below.clear();
        break;
      }
      if (it->all) break;  // a shorter path keeps all below it already
      level = &it->below;
      at = dot + 1;
    }
  }
}

// True for an element outside vim25, and for one below a <val> that no kept path reaches: it
// and its content are passed over, which spares building and freeing the nodes nobody reads.
bool PropertiesHandler::skips(int depth, const Element& element) {
  OpenState& parent = m_state.back();
  parent.has_children = true;
  if (!element.in_vim) {
    m_skipped_depth = depth;
    return true;
  }
  const std::vector<KeptName>* kept = nullptr;
  if (parent.kept != nullptr) {
    auto it = std::find_if(parent.kept->begin(), parent.kept->end(),
                           [&](const KeptName& k) { return k.name == element.name; });
    if (it == parent.kept->end()) {
      m_skipped_depth = depth;
      return true;
    }
    if (!it->all) kept = &it->below;
  } else if (depth == 3 && element.is("val") && !m_kept.empty()) {
    kept = &m_kept;
  }
  m_state.push_back({kept, false});
  return false;
}

bool PropertiesHandler::start(int depth, const Element& element) {
  if (m_skipped_depth != 0) return true;
  if (depth == 1) {
    m_open.clear();
    m_state.clear();
    m_object_bytes = 0;
    if (!element.is("returnval")) return true;
    m_state.push_back({});
  } else if (m_open.empty() || skips(depth, element)) {
    return true;  // inside an element that is not a <returnval>, or not kept
  }
  m_object_bytes +=
      sizeof(Node) + element.name.size() + element.xsi_type.size() + element.ref_type.size();
  if (m_object_bytes > answer_shape::kMaxObjectBytes) {
    return bad_answer("an object takes more than " +
                      std::to_string(answer_shape::kMaxObjectBytes >> 20) + " MiB decoded");
  }
  Node& node = m_open.emplace_back();
  node.name = element.name;
  node.type = element.xsi_type;
  node.ref_type = element.ref_type;
  return true;
}

void PropertiesHandler::text(std::string_view data) {
  if (m_open.empty() || m_skipped_depth != 0) return;
  m_open.back().text.append(data);
  m_object_bytes += data.size();
}

bool PropertiesHandler::end(int depth) {
  if (m_skipped_depth != 0) {
    if (depth == m_skipped_depth) m_skipped_depth = 0;
    return true;
  }
  if (m_open.empty()) return true;
  Node& node = m_open.back();
  // Only leaves carry text; what stands between child elements is layout.
  if (m_state.back().has_children) node.text.clear();
  m_state.pop_back();
  if (depth > 1) {
    // Moved once, straight into its parent: this runs for every element of the answer. (Lists
    // are not reserved ahead: some trees stay, and spare room in each costs more than it saves.)
    m_open[m_open.size() - 2].children.push_back(std::move(node));
    m_open.pop_back();
    return true;
  }
  ObjectContent content = to_object_content(std::move(node));
  m_open.clear();
  if (Result<void> r = m_sink(std::move(content)); !r) return pass_on(std::move(r.error()));
  return true;
}

}  // namespace vim
