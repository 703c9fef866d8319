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
  void leave(int depth);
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

// "p:local" split at its first colon: {"p", "local"}; {"", name} without one.
struct QName {
  std::string_view prefix;
  std::string_view local;
};
QName split_qname(const XML_Char* name);

}  // namespace vim
