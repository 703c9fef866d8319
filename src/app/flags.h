#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The command-line options.
struct Flags {
  std::string config;  // path of the configuration file
  bool debug = false;
  bool check = false;  // check the configuration file and exit
  bool test = false;   // one pass that prints its points instead of writing them
};

// argv[0] after its last "/".
std::string_view base_name(std::string_view argv0);

// "Usage of ARGV0:" and one entry per option, in alphabetical order.
std::string usage(std::string_view argv0);

// Parses argv (argv[0] included). Options begin with one or two dashes; parsing stops at the
// first non-option, at a lone "-" or after "--", and the rest is ignored. On failure, and on a
// request for help, gives back the text for standard error: the line naming the problem (none
// for help) and the usage. The caller then exits with status 2.
std::expected<Flags, std::string> parse_flags(std::span<const std::string> argv);

}  // namespace app
