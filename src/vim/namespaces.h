#pragma once

#include <expat.h>

#include <string>
#include <string_view>
#include <vector>

namespace vim {

// The namespace declarations in scope while a document is read with expat's plain parser.
// Expat's own namespace processing builds "uri|local" strings for every element and attribute;
// the answers' elements are all compared by local name, so the few places that need a URI ask
// here instead, and the rest of the document costs one prefix check per name.
class Namespaces {
 public:
  // Takes the xmlns and xmlns:p attributes of an element opened at `depth`.
  void enter(int depth, const XML_Char** attributes);
  // Drops the declarations of the element at `depth` as it ends.
  void leave(int depth) {
    while (!m_bindings.empty() && m_bindings.back().depth == depth) m_bindings.pop_back();
  }
  // The URI bound to `prefix` ("" is the default namespace), nullptr when none is.
  const std::string* find(std::string_view prefix) const;

 private:
  struct Binding {
    std::string prefix;
    std::string uri;
    int depth = 0;
  };
  std::vector<Binding> m_bindings;
};

// "p:local" split at its first colon: gives "p" and sets `local`; "" without a colon. Inline,
// and without a returned pair that would go through memory: it runs for every element.
inline std::string_view split_qname(const XML_Char* name, std::string_view& local) {
  const char* p = name;
  while (*p != '\0' && *p != ':') ++p;
  if (*p == '\0') {
    local = std::string_view(name, static_cast<size_t>(p - name));
    return {};
  }
  local = std::string_view(p + 1);
  return std::string_view(name, static_cast<size_t>(p - name));
}

}  // namespace vim
