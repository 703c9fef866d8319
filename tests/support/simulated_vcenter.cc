#include "support/simulated_vcenter.h"

namespace testsupport {

std::expected<sim::Simulator, std::string> start_simulator(const std::string& scenario_json,
                                                           sim::Options options) {
  nlohmann::json scenario = nlohmann::json::parse(scenario_json);
  if (!scenario.contains("credentials")) {
    scenario["credentials"] = {{"user", kUser}, {"password", kPassword}};
  }
  return sim::Simulator::start(scenario.dump(), options);
}

nlohmann::json vcenter_entry(const std::string& hostport, const std::string& user,
                             const std::string& password) {
  return {{"Hostname", hostport}, {"Username", user}, {"Password", password}};
}

nlohmann::json vcenter_entry(const sim::Simulator& simulator, const std::string& user,
                             const std::string& password) {
  return vcenter_entry(simulator.hostport(), user, password);
}

}  // namespace testsupport
