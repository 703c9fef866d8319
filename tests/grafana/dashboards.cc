/*
 * Parses the example dashboards from the source tree and flattens a dashboard's panels into one
 * list for the tests to walk.
 */
#include "grafana/dashboards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace grafana {

std::vector<Dashboard> load_dashboards() {
  std::vector<Dashboard> dashboards;
  const std::filesystem::path dir = VC2INFLUX_SOURCE_DIR "/examples/grafana";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    // With exceptions off, a syntax error gives a discarded value, which fails the test by file
    // name while the loop goes on.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    EXPECT_FALSE(json.is_discarded()) << entry.path() << " is not JSON";
    dashboards.push_back({entry.path().filename().string(), std::move(json)});
  }
  // A directory iterator promises no order.
  std::ranges::sort(dashboards, {}, &Dashboard::file);
  return dashboards;
}

std::vector<nlohmann::json> panels_of(const nlohmann::json& dashboard) {
  std::vector<nlohmann::json> panels;
  for (const nlohmann::json& panel : dashboard.value("panels", nlohmann::json::array())) {
    panels.push_back(panel);
    // Goes one level down: a row holding a and b gives row, a, b.
    for (const nlohmann::json& inner : panel.value("panels", nlohmann::json::array())) {
      panels.push_back(inner);
    }
  }
  return panels;
}

}  // namespace grafana
