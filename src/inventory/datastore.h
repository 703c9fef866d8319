#pragma once

#include <string>
#include <string_view>

namespace inventory {

// The datastore tag of a VM: the first bracketed text of its rendered configuration summary,
// brackets removed, or empty. Matches what std::regex_search with "\[(.*?)\]" (ECMAScript)
// finds: the leftmost "[" that has a "]" after it before the next line break ("\n" or "\r"),
// up to the first such "]".
std::string datastore_of(std::string_view config_text);

}  // namespace inventory
