#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vim/types.h"

// A deep pretty-printer for inventory and debug dumps. Every value shows its type name in
// parentheses where one is known; records and lists open a brace, list their members one per
// line, indented by one blank per level, and every line but the last of a level ends with a
// comma. Lists show their length and reserved capacity when not empty.
namespace vim {

// "([]ManagedObjectReference) (len=2 cap=2) {" then one " (ManagedObjectReference) T:v" line
// per reference and "}".
std::string dump(const std::vector<vim::Mor>& refs);

// A decoded value and everything below it: "name: value" lines for the members of a record,
// quoted texts for leaves, "T:v" for references.
std::string dump(const vim::Node& value);

// A list of decoded values whose elements are of `element_type` (used where an element does
// not carry its own type name).
std::string dump(std::string_view element_type, const std::vector<vim::Node>& list);

}  // namespace vim
