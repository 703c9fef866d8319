#pragma once

#include <expat.h>

#include <string>
#include <string_view>
#include <vector>

namespace vim {

// The namespace declarations in scope while a document is read with expat's plain parser.
// Expat's own namespace processing builds "uri|local" strings for every element and attribute;
// here the answers' elements are compared by local name and whether their prefix names
// vim25's namespace, which for a run of elements of one prefix costs one comparison each.
class Namespaces {
 public:
  // Takes the xmlns and xmlns:p attributes of an element opened at `depth`, refusing a
  // declaration the namespaces of XML 1.0 forbid with the error a namespace-aware expat gives.
  XML_Error enter(int depth, const XML_Char** attributes);
  // Drops the declarations of the element at `depth` as it ends.
  void leave(int depth) {
    while (!m_bindings.empty() && m_bindings.back().depth == depth) {
      m_bindings.pop_back();
      ++m_changes;
    }
  }
  // The URI bound to `prefix` ("" is the default namespace), nullptr when none is.
  const std::string* find(std::string_view prefix) const;
  // Takes one declaration of `prefix` ("" for the default namespace).
  void add(std::string_view prefix, std::string_view uri, int depth) {
    m_bindings.push_back({std::string(prefix), std::string(uri), depth});
    ++m_changes;
  }
  // True when `prefix` names the namespace `uri`, one of answer_shape's. Asked for nearly every
  // element, so the answer for the last question is kept until the declarations change.
  bool binds(std::string_view prefix, std::string_view uri) {
    if (m_known_changes != m_changes || uri.data() != m_known_uri.data() ||
        prefix != m_known_prefix) {
      learn(prefix, uri);
    }
    return m_known_answer;
  }

 private:
  void learn(std::string_view prefix, std::string_view uri);

  struct Binding {
    std::string prefix;
    std::string uri;
    int depth = 0;
  };
  std::vector<Binding> m_bindings;
  unsigned m_changes = 0;  // bindings added or dropped so far
  // What binds last learnt, and when.
  unsigned m_known_changes = ~0u;
  std::string m_known_prefix;
  std::string_view m_known_uri;
  bool m_known_answer = false;
};

// Whether XML 1.0's namespaces allow declaring `prefix` ("" for the default namespace) as
// `uri`: XML_ERROR_NONE, or the error a namespace-aware expat gives.
XML_Error check_declaration(std::string_view prefix, std::string_view uri);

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
