#include "inventory/datastore.h"

namespace inventory {

// Hand-written rather than std::regex: one linear pass, and no recursion whose depth grows
// with the length of an annotation.
std::string datastore_of(std::string_view text) {
  size_t i = text.find('[');
  while (i != std::string_view::npos) {
    size_t end = text.find_first_of("]\n\r", i + 1);
    if (end == std::string_view::npos) return {};
    if (text[end] == ']') {
      std::string found;
      for (char c : text.substr(i, end - i + 1)) {
        if (c != '[' && c != ']') found.push_back(c);
      }
      return found;
    }
    // Every "[" before this line break ends at the same break, so none of them can match.
    i = text.find('[', end + 1);
  }
  return {};
}

}  // namespace inventory
