// The dashboards as Grafana's import reads them: a data source input that import asks for and
// that every query uses, no data source named or numbered, the fields each dashboard, panel,
// query and variable needs, and nothing left that import or the panels would trip over.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>

#include "grafana/dashboards.h"

namespace grafana {
namespace {

using nlohmann::json;

// Compared as a whole object, so a data source with a further key or a different uid is unequal.
// The uid is the placeholder that import replaces with the data source the user picks.
const json kDataSource = {{"type", "influxdb"}, {"uid", "${DS_INFLUXDB}"}};

// Calls `visit` with every object member of `value` named `key`, at any depth.
void each_member(const json& value, const std::string& key,
                 const std::function<void(const json&)>& visit) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      // A match is visited and then searched as well, so the same key nested inside a matching
      // member is also reported. Scalars end the recursion.
      if (name == key) visit(member);
      each_member(member, key, visit);
    }
  } else if (value.is_array()) {
    for (const json& element : value) each_member(element, key, visit);
  }
}

// Looping over a JSON object this way yields its member values, so key names are not passed to the
// visitor.
void each_string(const json& value, const std::function<void(const std::string&)>& visit) {
  if (value.is_string()) visit(value.get<std::string>());
  if (value.is_structured()) {
    for (const json& element : value) each_string(element, visit);
  }
}

// True for signed and unsigned integers, false for a float such as 24.0 and for text such as "24".
bool is_integer(const json& value) { return value.is_number_integer(); }

TEST(DashboardImport, AsksForOneInfluxDataSourceAndUsesNoOther) {
  for (const Dashboard& dashboard : load_dashboards()) {
    SCOPED_TRACE(dashboard.file);
    const json& d = dashboard.json;
    // Operator[] on a const json must not be given a missing key, so presence is asserted before
    // the lookup.
    ASSERT_TRUE(d.contains("__inputs"));
    ASSERT_EQ(d["__inputs"].size(), 1u);
    const json& input = d["__inputs"][0];
    EXPECT_EQ(input["name"], "DS_INFLUXDB");
    EXPECT_EQ(input["type"], "datasource");
    EXPECT_EQ(input["pluginId"], "influxdb");
    EXPECT_FALSE(input.value("label", "").empty());
    EXPECT_FALSE(input.value("pluginName", "").empty());
    int references = 0;
    each_member(d, "datasource", [&](const json& source) {
      EXPECT_EQ(source, kDataSource) << "a data source other than the input: " << source;
      ++references;
    });
    // Without this count a dashboard that names no data source anywhere would pass, since the
    // visitor above would never run.
    EXPECT_GT(references, 0);
    each_string(d, [](const std::string& text) {
      // The placeholder has to be the whole string: both "${DS_OTHER}" and "my ${DS_INFLUXDB}"
      // contain the prefix and fail the comparison.
      if (text.find("${DS_") != std::string::npos) {
        EXPECT_EQ(text, "${DS_INFLUXDB}");
      }
    });
  }
}

TEST(DashboardImport, HasWhatImportNeedsAndNamesWhatItRequires) {
  // Both sets live outside the loop, so a uid or title must be unique across all the dashboards;
  // insert reports false in its second member when the value is already there.
  std::set<std::string> uids;
  std::set<std::string> titles;
  // Used with regex_match, which must cover the whole text, so an empty uid, one of 41 characters
  // or one with a space fails.
  const std::regex uid_form("[A-Za-z0-9_-]{1,40}");
  for (const Dashboard& dashboard : load_dashboards()) {
    SCOPED_TRACE(dashboard.file);
    const json& d = dashboard.json;
    // A dashboard to import carries no id of the instance it came from.
    EXPECT_TRUE(d.contains("id") && d["id"].is_null());
    ASSERT_TRUE(d["uid"].is_string());
    EXPECT_TRUE(std::regex_match(d["uid"].get<std::string>(), uid_form)) << d["uid"];
    EXPECT_TRUE(uids.insert(d["uid"]).second) << "uid twice: " << d["uid"];
    ASSERT_TRUE(d["title"].is_string());
    EXPECT_FALSE(d["title"].get<std::string>().empty());
    EXPECT_TRUE(titles.insert(d["title"]).second) << "title twice: " << d["title"];
    EXPECT_TRUE(is_integer(d["schemaVersion"]));
    EXPECT_TRUE(d["time"]["from"].is_string() && d["time"]["to"].is_string());
    EXPECT_TRUE(d["templating"]["list"].is_array());
    ASSERT_TRUE(d["panels"].is_array());

    // Holds "type:id" keys, so a panel of type "table" needs the entry "panel:table". The check
    // runs one way: a listed requirement that no panel uses is accepted.
    std::set<std::string> required;
    for (const json& requirement : d["__requires"]) {
      required.insert(requirement["type"].get<std::string>() + ":" +
                      requirement["id"].get<std::string>());
      EXPECT_TRUE(requirement["name"].is_string() && requirement["version"].is_string());
    }
    EXPECT_TRUE(required.contains("grafana:grafana"));
    EXPECT_TRUE(required.contains("datasource:influxdb"));
    for (const json& panel : panels_of(d)) {
      if (panel["type"] != "row") {
        EXPECT_TRUE(required.contains("panel:" + panel["type"].get<std::string>()))
            << panel["type"];
      }
    }
  }
}

TEST(DashboardImport, PanelsAndQueriesAreWhole) {
  for (const Dashboard& dashboard : load_dashboards()) {
    SCOPED_TRACE(dashboard.file);
    // Made anew for each dashboard: two dashboards may share a panel id, but a panel inside a row
    // may not repeat an id used elsewhere in the same dashboard.
    std::set<int> ids;
    for (const json& panel : panels_of(dashboard.json)) {
      SCOPED_TRACE(panel.value("title", "(no title)"));
      ASSERT_TRUE(is_integer(panel["id"]));
      EXPECT_TRUE(ids.insert(panel["id"].get<int>()).second) << "id twice: " << panel["id"];
      EXPECT_TRUE(panel["type"].is_string());
      EXPECT_FALSE(panel.value("title", "").empty());
      const json& grid = panel["gridPos"];
      ASSERT_TRUE(is_integer(grid["x"]) && is_integer(grid["y"]) && is_integer(grid["w"]) &&
                  is_integer(grid["h"]));
      EXPECT_GE(grid["x"].get<int>(), 0);
      EXPECT_GE(grid["y"].get<int>(), 0);
      EXPECT_GE(grid["w"].get<int>(), 1);
      EXPECT_GE(grid["h"].get<int>(), 1);
      // Grafana's grid is 24 columns wide. A panel at x 12 with width 12 ends at 24 and fits; at x
      // 13 it would end at 25 and fail.
      EXPECT_LE(grid["x"].get<int>() + grid["w"].get<int>(), 24);
      // A row needs the id, title and position checked above, but it runs no query, so the data
      // source and target checks don't apply to it.
      if (panel["type"] == "row") continue;
      EXPECT_EQ(panel["datasource"], kDataSource);
      ASSERT_TRUE(panel["targets"].is_array());
      EXPECT_FALSE(panel["targets"].empty());
      // One set per panel: "A" may appear in several panels but only once within one.
      std::set<std::string> refs;
      for (const json& target : panel["targets"]) {
        ASSERT_TRUE(target["refId"].is_string());
        EXPECT_TRUE(refs.insert(target["refId"]).second) << "refId twice: " << target["refId"];
        EXPECT_EQ(target["rawQuery"], true);
        EXPECT_TRUE(target["query"].is_string() && !target["query"].get<std::string>().empty());
        // A missing format becomes the empty string, which matches neither allowed value and so
        // fails.
        const std::string format = target.value("resultFormat", "");
        EXPECT_TRUE(format == "time_series" || format == "table") << format;
      }
    }
  }
}

// Every variable is a query variable on the input, and every "$name" a query holds is either
// one of them or Grafana's own ($timeFilter, $__interval).
TEST(DashboardImport, VariablesAreDefinedBeforeUse) {
  const std::regex name_form("[A-Za-z0-9_]+");
  // The second group is the bare name, so "$vm" and "${vm}" both give "vm". A name starts with a
  // letter or underscore, which leaves a closing anchor alone: in "/^$vm$/" the last dollar sign
  // is followed by a slash and is no reference.
  const std::regex reference(R"(\$(\{?)([A-Za-z_][A-Za-z0-9_]*))");
  for (const Dashboard& dashboard : load_dashboards()) {
    SCOPED_TRACE(dashboard.file);
    // Starts with Grafana's own names and grows as the variables are walked. The lambda below
    // captures it by reference and therefore sees each addition.
    std::set<std::string> known = {"timeFilter", "__interval"};
    auto check_references = [&](const std::string& query) {
      for (std::sregex_iterator it(query.begin(), query.end(), reference), end; it != end; ++it) {
        EXPECT_TRUE(known.contains((*it)[2])) << "unknown $" << (*it)[2] << " in " << query;
      }
    };
    for (const json& variable : dashboard.json["templating"]["list"]) {
      SCOPED_TRACE(variable.value("name", "(no name)"));
      ASSERT_TRUE(variable["name"].is_string());
      EXPECT_TRUE(std::regex_match(variable["name"].get<std::string>(), name_form));
      EXPECT_EQ(variable["type"], "query");
      EXPECT_EQ(variable["datasource"], kDataSource);
      ASSERT_TRUE(variable["query"].is_string());
      EXPECT_TRUE(variable["query"].get<std::string>().starts_with("SHOW TAG VALUES"));
      EXPECT_TRUE(variable["refresh"] == 1 || variable["refresh"] == 2);
      // Only the variables before it are filled in when its query runs.
      check_references(variable["query"]);
      // Added after its own query was checked, so a variable that refers to itself is reported as
      // unknown. A variable named like one of Grafana's own also fails here, because that name is
      // already in the set.
      EXPECT_TRUE(known.insert(variable["name"]).second) << "defined twice";
      // "All" as a pattern that also matches a tag the point lacks (a VM outside a cluster).
      if (variable.value("includeAll", false)) {
        EXPECT_EQ(variable["allValue"], ".*");
      }
    }
    // By now the set holds all the dashboard's variables, so a panel may use any of them. Panels
    // without targets, such as rows, fall back to an empty array.
    for (const json& panel : panels_of(dashboard.json)) {
      for (const json& target : panel.value("targets", json::array())) {
        check_references(target["query"]);
      }
    }
  }
}

}  // namespace
}  // namespace grafana
