#pragma once

// The login of the simulated vCenters and the configuration entry that names one, for every test
// that starts the simulator.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/simulator.h"

namespace testsupport {

// The login of the simulated vCenters: theirs where a scenario names no credentials, and the
// configuration entries'.
inline constexpr char kUser[] = "collector@vsphere.local";
inline constexpr char kPassword[] = "S3cret!pw";

// The simulator on `scenario_json`, with the login above where the scenario names none.
std::expected<sim::Simulator, std::string> start_simulator(const std::string& scenario_json,
                                                           sim::Options options = {});

// The configuration entry of a vCenter served by `simulator`, or at `hostport` (another server
// standing in for one).
nlohmann::json vcenter_entry(const std::string& hostport, const std::string& user = kUser,
                             const std::string& password = kPassword);
nlohmann::json vcenter_entry(const sim::Simulator& simulator, const std::string& user = kUser,
                             const std::string& password = kPassword);

}  // namespace testsupport
