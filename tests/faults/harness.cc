#include "faults/harness.h"

#include <regex>

namespace faults {
namespace {

std::string regex_escape(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}/)";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string pattern_regex(const std::string& pattern, const std::string& error) {
  std::string out;
  size_t from = 0;
  for (size_t at = pattern.find("{E}"); at != std::string::npos; at = pattern.find("{E}", from)) {
    out += regex_escape(pattern.substr(from, at - from)) + "(?:" + error + ")";
    from = at + 3;
  }
  return out + regex_escape(pattern.substr(from));
}

std::string numbered(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i)
    out += "  " + std::to_string(i) + ": " + lines[i] + "\n";
  return out;
}

}  // namespace

nlohmann::json base_config(const std::vector<nlohmann::json>& vcenters,
                           const std::string& influx_address, const std::string& database) {
  std::vector<nlohmann::json> metrics;
  for (const char* type : {"VirtualMachine", "HostSystem"}) {
    metrics.push_back(testsupport::metric_group({type}, {{"cpu.usage.average", ""}}));
  }
  return testsupport::collector_config({.vcenters = vcenters,
                                        .metrics = metrics,
                                        .domain = "",
                                        .influx_address = influx_address,
                                        .database = database});
}

std::vector<std::string> normalised_lines(const std::string& text) {
  std::vector<std::string> out;
  bool in_dump = false;
  for (const std::string& line : lines_of(text)) {
    if (in_dump) {
      in_dump = line != "}";
      continue;
    }
    if (line.starts_with("([]")) {
      out.push_back("<dump>");
      in_dump = true;
      continue;
    }
    out.push_back(testsupport::mask_time(line));
  }
  return out;
}

testing::AssertionResult lines_match(const std::vector<std::string>& got,
                                     const std::vector<std::string>& patterns,
                                     const std::string& error) {
  bool same = got.size() == patterns.size();
  for (size_t i = 0; same && i < got.size(); ++i) {
    same = std::regex_match(got[i], std::regex(pattern_regex(patterns[i], error)));
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "got lines:\n"
         << numbered(got) << "expected patterns ({E} = " << error << "):\n"
         << numbered(patterns);
}

int logouts(const sim::Simulator& simulator) {
  std::vector<sim::LoggedRequest> log = simulator.requests();
  int count = 0;
  const sim::LoggedRequest* unanswered = nullptr;  // a reset Logout that libcurl may resend
  for (const sim::LoggedRequest& r : log) {
    if (r.method != "Logout") {
      unanswered = nullptr;
      continue;
    }
    bool resend = unanswered != nullptr && unanswered->session == r.session;
    if (!resend) ++count;
    unanswered = !resend && r.status == 0 ? &r : nullptr;
  }
  return count;
}

int accepted_logins(const sim::Simulator& simulator) {
  int count = 0;
  for (const sim::LoggedRequest& r : simulator.requests()) {
    if (r.method == "Login" && r.status == 200) ++count;
  }
  return count;
}

}  // namespace faults
