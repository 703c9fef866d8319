// Two passes of the program with the counters of the example configuration, SelfMetrics and the
// datastore, cluster and state keys on, against the vSphere simulator and a real InfluxDB, one
// with ObjectIdTag and one without; then every variable and panel query of the dashboards,
// filled in as Grafana fills them, must run without error and give data on what each wrote. A
// dashboard whose names drift from what the program writes shows empty panels, which is what
// this catches.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "grafana/dashboards.h"
#include "sim/simulator.h"
#include "support/collector_pass.h"
#include "support/influx_server.h"
#include "support/process.h"

namespace grafana {
namespace {

using nlohmann::json;

constexpr const char* kDatabase = "vmware";      // written with ObjectIdTag
constexpr const char* kPlainDatabase = "plain";  // written with the example as it stands

json read_json(const std::string& path) {
  std::ifstream in(path);
  return json::parse(in);
}

// What a variable stands for in the queries after it.
struct Choice {
  std::vector<std::string> values;
  bool all = false;  // "All" chosen: the variable's allValue stands in the query
};

// The text Grafana's InfluxDB data source puts in place of a variable used in a regular
// expression: each value with the regular expression's special characters escaped, several
// joined into one group.
std::string regex_text(const json& variable, const Choice& choice) {
  if (choice.all && variable.contains("allValue")) return variable["allValue"];
  static const std::regex special(R"([\\^$*+?.()|[\]{}/])");
  std::vector<std::string> escaped;
  for (const std::string& value : choice.values) {
    escaped.push_back(std::regex_replace(value, special, R"(\$&)"));
  }
  if (escaped.size() == 1) return escaped.front();
  std::string group = "(";
  for (size_t i = 0; i < escaped.size(); ++i) group += (i > 0 ? "|" : "") + escaped[i];
  return group + ")";
}

struct Filling {
  std::string time_filter;  // $timeFilter
  std::string interval;     // $__interval and $interval
  std::map<std::string, std::string> variables;
};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string fill_in(std::string query, const Filling& filling) {
  replace_all(query, "$timeFilter", filling.time_filter);
  replace_all(query, "$__interval", filling.interval);
  // Longer names first, so that $vm never eats the start of a $vmx.
  std::vector<std::pair<std::string, std::string>> variables(filling.variables.begin(),
                                                             filling.variables.end());
  std::ranges::sort(variables,
                    [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [name, text] : variables) {
    replace_all(query, "${" + name + "}", text);
    replace_all(query, "[[" + name + "]]", text);
    replace_all(query, "$" + name, text);
  }
  replace_all(query, "$interval", filling.interval);
  return query;
}

class Dashboards : public testsupport::PassSuite {
 protected:
  static void SetUpTestSuite() {
    auto simulator = sim::Simulator::start(
        testsupport::read_file(VC2INFLUX_SOURCE_DIR "/tests/grafana/scenario.json"));
    ASSERT_TRUE(simulator) << simulator.error();
    s_simulator.emplace(std::move(*simulator));
    ASSERT_NO_FATAL_FAILURE(PassSuite::SetUpTestSuite());
    ASSERT_NO_FATAL_FAILURE(pass(kDatabase, true));
    ASSERT_NO_FATAL_FAILURE(pass(kPlainDatabase, false));
  }
  static void TearDownTestSuite() {
    PassSuite::TearDownTestSuite();
    s_simulator.reset();
  }

  // The example configuration's counters, domain and window, aimed at the test's servers.
  static void pass(const std::string& database, bool object_id_tag) {
    ASSERT_TRUE(s_influx->create_database(database));
    json config = read_json(VC2INFLUX_SOURCE_DIR "/examples/vc2influx.json");
    config["VCenters"] = json::array(
        {testsupport::vcenter_entry(*s_simulator, testsupport::kUser, "dashboards-pw")});
    config["InfluxDB"] = {{"Hostname", s_influx->address()}, {"Database", database}};
    config["SelfMetrics"] = true;
    if (object_id_tag) config["ObjectIdTag"] = true;
    // What the capacity dashboard reads.
    for (const char* key :
         {"DatastoreMetrics", "ClusterMetrics", "StateFields", "ClusterFromHost"}) {
      config[key] = true;
    }
    testsupport::TempDir dir;
    testsupport::Outcome got =
        testsupport::run_collector(dir, config, {.ca_files = {s_simulator->ca_file()}});
    ASSERT_EQ(got.status, 0) << got.err;
    ASSERT_EQ(got.err, "");
    ASSERT_NE(got.out.find("sent data to Influxdb"), std::string::npos) << got.out;
  }

  // The statement's answer; a failure when it holds an error or no value at all.
  static testing::AssertionResult gives_data(const std::string& database,
                                             const std::string& statement, json* answer_out) {
    auto answer = s_influx->query_json(statement, database);
    if (!answer) return testing::AssertionFailure() << answer.error() << "\n" << statement;
    for (const json& result : (*answer)["results"]) {
      if (result.contains("error")) {
        return testing::AssertionFailure() << result["error"] << "\n" << statement;
      }
      for (const json& series : result.value("series", json::array())) {
        for (const json& row : series.value("values", json::array())) {
          for (size_t i = 1; i < row.size(); ++i) {
            if (!row[i].is_null()) {
              if (answer_out != nullptr) *answer_out = *answer;
              return testing::AssertionSuccess();
            }
          }
        }
      }
    }
    return testing::AssertionFailure() << "no data: " << answer->dump() << "\n" << statement;
  }

  // Fills the variables in dashboard order, each from its own query with those before it filled
  // in. `first_only`: one value each, the first, as when a user picks one; otherwise what Grafana
  // shows when the dashboard opens: "All" where offered, else the first value. In the database
  // written without ObjectIdTag the id variable has no value, and Grafana offers "All" alone.
  static void choose_variables(const std::string& database, const json& dashboard, bool first_only,
                               Filling& filling) {
    for (const json& variable : dashboard["templating"]["list"]) {
      const std::string name = variable["name"];
      SCOPED_TRACE("variable " + name);
      const std::string query = fill_in(variable["query"], filling);
      json answer;
      if (database == kPlainDatabase && name == "moid") {
        EXPECT_FALSE(gives_data(database, query, &answer));
        filling.variables[name] = variable["allValue"];
        continue;
      }
      ASSERT_TRUE(gives_data(database, query, &answer));
      Choice choice;
      for (const json& series : answer["results"][0]["series"]) {
        for (const json& row : series["values"]) choice.values.push_back(row[1]);
      }
      std::ranges::sort(choice.values);
      if (variable.value("includeAll", false) && !first_only) {
        choice.all = true;
      } else {
        choice.values.resize(1);
      }
      filling.variables[name] = regex_text(variable, choice);
    }
  }

  static inline std::optional<sim::Simulator> s_simulator;
};

TEST_F(Dashboards, EveryVariableAndPanelQueryGivesData) {
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  const std::string time_filter = "time >= " + std::to_string(now_ms - 3'600'000) +
                                  "ms and time <= " + std::to_string(now_ms + 60'000) + "ms";
  const std::regex unfilled(R"(\$[A-Za-z_{]|\[\[)");
  std::vector<Dashboard> dashboards = load_dashboards();
  ASSERT_EQ(dashboards.size(), 4u);
  for (const Dashboard& dashboard : dashboards) {
    for (const std::string database : {kDatabase, kPlainDatabase}) {
      for (bool first_only : {false, true}) {
        SCOPED_TRACE(dashboard.file + " on " + database +
                     (first_only ? ", first values" : ", as opened"));
        Filling filling{time_filter, first_only ? "20s" : "1m", {}};
        choose_variables(database, dashboard.json, first_only, filling);
        if (HasFatalFailure()) return;
        int queries = 0;
        for (const json& panel : panels_of(dashboard.json)) {
          for (const json& target : panel.value("targets", json::array())) {
            SCOPED_TRACE(panel["title"].get<std::string>() + " " +
                         target["refId"].get<std::string>());
            const std::string query = fill_in(target["query"], filling);
            EXPECT_FALSE(std::regex_search(query, unfilled)) << query;
            EXPECT_TRUE(gives_data(database, query, nullptr));
            ++queries;
          }
        }
        EXPECT_GT(queries, 5);
      }
    }
  }
}

}  // namespace
}  // namespace grafana
