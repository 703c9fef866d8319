/*
 * Looks up decoded property trees and object properties by name, scanning in stored order and
 * giving the first match, so these lookups never reach a later duplicate.
 */
#include "vim/types.h"

#include <utility>

namespace vim {

const Node* Node::child(std::string_view child_name) const {
  for (const Node& c : children) {
    if (c.name == child_name) return &c;
  }
  return nullptr;
}

std::string_view Node::child_text(std::string_view child_name) const {
  const Node* c = child(child_name);
  return c ? std::string_view(c->text) : std::string_view();
}

// An empty path gives this node itself. For "runtime.host" the first round steps to `runtime` and
// leaves "host"; a missing step ends the loop with nullptr.
const Node* Node::path(std::string_view dotted) const {
  const Node* node = this;
  while (node != nullptr && !dotted.empty()) {
    size_t dot = dotted.find('.');
    node = node->child(dotted.substr(0, dot));
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  return node;
}

const DynamicProperty* ObjectContent::prop(std::string_view name) const {
  for (const DynamicProperty& p : propSet) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

DynamicProperty* ObjectContent::prop(std::string_view name) {
  return const_cast<DynamicProperty*>(std::as_const(*this).prop(name));
}

}  // namespace vim
