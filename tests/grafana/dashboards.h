#pragma once

// The Grafana dashboards of examples/grafana, as the tests read them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace grafana {

struct Dashboard {
  std::string file;  // the file's name, for failure messages
  nlohmann::json json;
};

// Every examples/grafana/*.json, in name order; a file that does not parse fails the test.
std::vector<Dashboard> load_dashboards();

// The panels in layout order, those kept inside rows included.
std::vector<nlohmann::json> panels_of(const nlohmann::json& dashboard);

}  // namespace grafana
