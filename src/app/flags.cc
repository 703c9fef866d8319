#include "app/flags.h"

#include <optional>

#include "util/text.h"

namespace app {
namespace {

std::optional<bool> parse_bool(std::string_view text) {
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// The options that are true or false, with their help texts, in alphabetical order.
struct BooleanOption {
  std::string_view name;
  bool Flags::*field;
  std::string_view help;
};
constexpr BooleanOption kBooleanOptions[] = {
    {"check", &Flags::check, "Check the configuration file and exit, contacting nothing"},
    {"debug", &Flags::debug, "Debug mode"},
    {"test", &Flags::test,
     "Make one pass that writes nothing: its points go to standard output, the log to standard "
     "error"},
};

std::string default_config(std::string_view argv0) {
  return "/etc/" + std::string(base_name(argv0)) + ".json";
}

const BooleanOption* boolean_option(std::string_view name) {
  for (const BooleanOption& option : kBooleanOptions) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

}  // namespace

std::string_view base_name(std::string_view argv0) {
  size_t slash = argv0.rfind('/');
  return slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
}

std::string usage(std::string_view argv0) {
  std::string config = default_config(argv0);
  std::string text = "Usage of " + std::string(argv0) + ":\n";
  bool config_shown = false;
  for (const BooleanOption& option : kBooleanOptions) {
    if (!config_shown && option.name > "config") {
      text += "  -config string\n    \tConfig file to use. Default is " + config + " (default " +
              util::quote(config) + ")\n";
      config_shown = true;
    }
    text += "  -" + std::string(option.name) + "\n    \t" + std::string(option.help) + "\n";
  }
  return text;
}

std::expected<Flags, std::string> parse_flags(std::span<const std::string> argv) {
  std::string argv0 = argv.empty() ? std::string() : argv[0];
  auto fail = [&](const std::string& problem) {
    return std::unexpected(problem + "\n" + usage(argv0));
  };
  Flags flags{.config = default_config(argv0)};
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") break;
    std::string_view name = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);

    std::optional<std::string_view> value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "config") {
      // The value may be the next argument, whatever it looks like.
      if (!value && i + 1 < argv.size()) value = argv[++i];
      if (!value) return fail("flag needs an argument: -config");
      flags.config = *value;
    } else if (const BooleanOption* option = boolean_option(name)) {
      // Only a joined value counts: "-debug false" leaves "false" as the first non-option.
      std::optional<bool> on = value ? parse_bool(*value) : true;
      if (!on) {
        return fail("invalid boolean value " + util::quote(*value) + " for -" + std::string(name) +
                    ": parse error");
      }
      flags.*(option->field) = *on;
    } else if (name == "h" || name == "help") {
      return std::unexpected(usage(argv0));
    } else {
      return fail("flag provided but not defined: -" + std::string(name));
    }
  }
  return flags;
}

}  // namespace app
