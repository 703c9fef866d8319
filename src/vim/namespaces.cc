#include "vim/namespaces.h"

#include <cstring>

#include "vim/answer_shape.h"

namespace vim {

void Namespaces::enter(int depth, const XML_Char** attributes) {
  for (; *attributes != nullptr; attributes += 2) {
    const char* name = attributes[0];
    if (std::strncmp(name, "xmlns", 5) != 0) continue;
    if (name[5] == '\0') {
      add("", attributes[1], depth);
    } else if (name[5] == ':') {
      add(name + 6, attributes[1], depth);
    }
  }
}

const std::string* Namespaces::find(std::string_view prefix) const {
  for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
    if (it->prefix == prefix) return it->uri.empty() ? nullptr : &it->uri;
  }
  static const std::string kXml(answer_shape::kXmlNs);
  return prefix == "xml" ? &kXml : nullptr;
}

void Namespaces::learn(std::string_view prefix, std::string_view uri) {
  const std::string* bound = find(prefix);
  m_known_answer = bound != nullptr && *bound == uri;
  m_known_prefix.assign(prefix);
  m_known_uri = uri;
  m_known_changes = m_changes;
}

}  // namespace vim
