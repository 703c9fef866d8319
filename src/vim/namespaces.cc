#include "vim/namespaces.h"

#include <cstring>

#include "vim/answer_shape.h"

namespace vim {

XML_Error check_declaration(std::string_view prefix, std::string_view uri) {
  // In the order expat checks them.
  if (uri.empty() && !prefix.empty()) return XML_ERROR_UNDECLARING_PREFIX;
  if (prefix == "xmlns") return XML_ERROR_RESERVED_PREFIX_XMLNS;
  bool xml = prefix == "xml";
  if (xml != (uri == answer_shape::kXmlNs)) {
    return xml ? XML_ERROR_RESERVED_PREFIX_XML : XML_ERROR_RESERVED_NAMESPACE_URI;
  }
  if (uri == answer_shape::kXmlnsNs) return XML_ERROR_RESERVED_NAMESPACE_URI;
  return XML_ERROR_NONE;
}

XML_Error Namespaces::enter(int depth, const XML_Char** attributes) {
  for (; *attributes != nullptr; attributes += 2) {
    const char* name = attributes[0];
    if (std::strncmp(name, "xmlns", 5) != 0 || (name[5] != '\0' && name[5] != ':')) continue;
    std::string_view prefix = name[5] == '\0' ? "" : name + 6;
    if (XML_Error error = check_declaration(prefix, attributes[1]); error != XML_ERROR_NONE) {
      return error;
    }
    add(prefix, attributes[1], depth);
  }
  return XML_ERROR_NONE;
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
