#pragma once

#include <span>
#include <string>
#include <string_view>

namespace config {

// A key that matches none of the `known` names of its object, as a problem of the file:
// `unknown key "CAFlie" (did you mean "CAFile"?)`. The nearest known name is offered only when
// it is near enough to be what was meant: at most two edits (a letter added, dropped, changed,
// or two neighbours swapped; letter case aside), and fewer for a short key.
std::string unknown_key_problem(std::string_view key, std::span<const std::string_view> known);

}  // namespace config
