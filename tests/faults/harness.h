#pragma once

// Runs the built vc2influx program as a process against test peers and reads what it said.

#include <gtest/gtest.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "support/collector_pass.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/simulated_vcenter.h"

namespace faults {

using testsupport::lines_of;
using testsupport::Outcome;
using testsupport::RefusingPort;
using testsupport::run_collector;
using testsupport::RunOptions;
using testsupport::TempDir;
// The simulated vCenters' login and their configuration entries.
using testsupport::kPassword;
using testsupport::kUser;
using testsupport::start_simulator;
using testsupport::vcenter_entry;

// A configuration with one aggregate counter for virtual machines and hosts each.
nlohmann::json base_config(const std::vector<nlohmann::json>& vcenters,
                           const std::string& influx_address, const std::string& database = "vc");

// Each line with its leading date and time replaced by "@ "; every inventory dump (from its
// "([]" line to its closing "}") becomes the single line "<dump>".
std::vector<std::string> normalised_lines(const std::string& text);

// Compares lines with patterns: a pattern is literal text in which "{E}" stands for a match of
// the regular expression `error`.
testing::AssertionResult lines_match(const std::vector<std::string>& got,
                                     const std::vector<std::string>& patterns,
                                     const std::string& error = ".*");

// Logout requests in the simulator's log, one per logout the program made: libcurl's single
// resend of a request reset on a reused connection is not counted twice.
int logouts(const sim::Simulator& simulator);
// Login requests that the server accepted.
int accepted_logins(const sim::Simulator& simulator);

}  // namespace faults
