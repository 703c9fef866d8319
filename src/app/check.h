#pragma once

#include <string>
#include <vector>

namespace app {

// What is wrong with the configuration file at `path`, contacting nothing: one line per problem,
// none when a pass can use the file. Syntax errors name their line and column; then every
// value of the wrong type or out of range and every key that matches no field (each with its
// place in the file, an unknown key with the nearest known one), in file order; then what a
// pass needs that the file lacks, and each PasswordFile and CAFile this user cannot use.
std::vector<std::string> check_configuration(const std::string& path);

}  // namespace app
