#include "vim/namespaces.h"

#include <cstring>

namespace vim {

void Namespaces::enter(int depth, const XML_Char** attributes) {
  for (; *attributes != nullptr; attributes += 2) {
    const char* name = attributes[0];
    if (std::strncmp(name, "xmlns", 5) != 0) continue;
    if (name[5] == '\0') {
      m_bindings.push_back({"", attributes[1], depth});
    } else if (name[5] == ':') {
      m_bindings.push_back({name + 6, attributes[1], depth});
    }
  }
}

const std::string* Namespaces::find(std::string_view prefix) const {
  for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it) {
    if (it->prefix == prefix) return it->uri.empty() ? nullptr : &it->uri;
  }
  static const std::string kXml = "http://www.w3.org/XML/1998/namespace";
  return prefix == "xml" ? &kXml : nullptr;
}

}  // namespace vim
