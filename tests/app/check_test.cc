// -check: the lines it writes for a table of broken files, and silence on the shipped ones.

#include "app/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A file a pass can use, with what each case puts into its vCenter, its InfluxDB and its top.
std::string usable(const std::string& vcenter = "", const std::string& influx = "",
                   const std::string& top = "") {
  return R"({"VCenters": [{"Hostname": "vc.example", "Username": "u", "Password": "p")" + vcenter +
         R"(}], "Interval": 60, "Metrics": [{"ObjectType": ["VirtualMachine"], "Definition": )"
         R"([{"Metric": "cpu.usage.average", "Instances": ""}]}],)" +
         top + R"( "InfluxDB": {"Hostname": "http://influx.example:8086")" + influx +
         R"(, "Database": "vmware"}})";
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CheckConfiguration, NamesEachProblemOnALineOfItsOwn) {
  testsupport::TempDir dir("vc2influx-check-");
  const std::string ca = VC2INFLUX_SOURCE_DIR "/deploy/kubernetes/example/common/ca/vcenters.pem";
  const std::string no_pem = dir.write("no.pem", "not a certificate\n");
  const std::string password = dir.write("password", "secret\n");
  const std::string missing = dir.path() + "/missing";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
  } cases[] = {
      {"usable", usable(), {}},
      {"usable with every file it names",
       usable(R"(, "PasswordFile": ")" + password + R"(", "CAFile": ")" + ca + R"(")",
              R"(, "PasswordFile": ")" + password + R"(", "CAFile": ")" + ca + R"(")"),
       {}},
      {"a syntax error, only",
       "{\n  \"Interval\": 60,\n  \"Domain\" \".lab\"\n}",
       {"syntax error at line 3, column 17: unexpected string literal; expected ':'"}},
      {"misspelt keys with the nearest known one",
       usable(R"(, "CAFlie": "/x")", R"(, "Pasword": "p", "Databse": "x")"),
       {R"(VCenters[0]: unknown key "CAFlie" (did you mean "CAFile"?))",
        R"(InfluxDB: unknown key "Pasword" (did you mean "Password"?))",
        R"(InfluxDB: unknown key "Databse" (did you mean "Database"?))"}},
      {"a key near no known one, deep in the file",
       R"({"Comment": "x", "Metrics": [{"Definition": [{"Metric": "a.b.c", "Instance": "*"}]}],)"
       R"( "VCenters": [{"Hostname": "vc", "Username": "u", "RequestLimits": {"Bytez": 1}}],)"
       R"( "Interval": 60, "InfluxDB": {"Hostname": "http://i", "Database": "d"}})",
       {R"(top level: unknown key "Comment")",
        R"(Metrics[0].Definition[0]: unknown key "Instance" (did you mean "Instances"?))",
        R"(VCenters[0].RequestLimits: unknown key "Bytez" (did you mean "Bytes"?))"}},
      {"what a pass needs and the file lacks",
       R"({"VCenters": [{"Hostname": "vc", "Username": "u"}, {"Password": "p"}],)"
       R"( "InfluxDB": {"Database": "d"}})",
       {R"(VCenters[1]: missing key "Hostname")", R"(VCenters[1]: missing key "Username")",
        "Interval: missing or not a positive number of seconds",
        R"(InfluxDB: missing key "Hostname")"}},
      {"no vCenter and no InfluxDB",
       R"({"Interval": 60, "VCenters": []})",
       {"VCenters: no vCenter to collect from", R"(InfluxDB: missing key "Hostname")",
        R"(InfluxDB: missing key "Database")"}},
      {"wrong types, each once",
       R"({"VCenters": [{"Hostname": 1, "Username": "u"}], "Interval": "60",)"
       R"( "SelfMetrics": "yes", "InfluxDB": {"Hostname": "http://i", "Database": ["d"]}})",
       {"VCenters[0].Hostname: expected a string, got a number",
        "Interval: expected an integer, got a string",
        "SelfMetrics: expected a boolean, got a string",
        "InfluxDB.Database: expected a string, got an array"}},
      {"values out of range",
       usable(R"(, "RequestLimits": {"Elements": 0})", R"(, "MaxBodySize": -1)",
              R"( "FailureExitStatus": 300, "Interval": -5,)"),
       {"VCenters[0].RequestLimits.Elements: expected a positive integer",
        "FailureExitStatus: expected an exit status from 1 to 125 other than 2",
        "InfluxDB.MaxBodySize: expected a positive integer",
        "Interval: missing or not a positive number of seconds"}},
      {"files this user cannot use",
       usable(R"(, "PasswordFile": ")" + missing + R"(", "CAFile": ")" + dir.path() + R"(")",
              R"(, "PasswordFile": ")" + dir.path() + R"(", "CAFile": ")" + no_pem + R"(")"),
       {"VCenters[0].PasswordFile: open " + missing + ": no such file or directory",
        "VCenters[0].CAFile: read " + dir.path() + ": is a directory",
        "InfluxDB.PasswordFile: read " + dir.path() + ": is a directory",
        "InfluxDB.CAFile: " + no_pem + " holds no PEM certificate"}},
      {"addresses a pass would refuse",
       R"({"VCenters": [{"Hostname": "vc.example", "Username": "u", "Password": "a#b"}],)"
       R"( "Interval": 60, "InfluxDB": {"Hostname": "influx.example:8086", "Database": "d"}})",
       {R"(VCenters[0]: parse "https://***@vc.example/sdk": invalid port after host)",
        "InfluxDB: Unsupported protocol scheme: influx.example, your address must start with "
        "http:// or https://"}},
      {"InfluxDB 2 with a bucket needs no database",
       R"({"VCenters": [{"Hostname": "vc", "Username": "u"}], "Interval": 60, "InfluxDB": )"
       R"({"Hostname": "http://i", "API": "v2", "Org": "o", "Bucket": "b", "Token": "t"}})",
       {}},
      {"what the writer refuses",
       R"({"VCenters": [{"Hostname": "vc", "Username": "u"}], "Interval": 60, "InfluxDB": )"
       R"({"Hostname": "http://i", "API": "v2", "Bucket": "b"}})",
       {R"(InfluxDB: the InfluxDB API "v2" needs an Org)"}},
      {"an API nobody has",
       R"({"VCenters": [{"Hostname": "vc", "Username": "u"}], "Interval": 60, "InfluxDB": )"
       R"({"Hostname": "http://i", "API": "v9", "Database": "d"}})",
       {R"(InfluxDB: the InfluxDB API "v9" is none of "v1", "v2" and "v3")"}},
      {"one tag name from two sources",
       usable("", "", R"( "CustomAttributes": ["Owner"], "TagCategories": ["Owner"],)"),
       {R"(TagCategories[0]: "Owner" is also listed in CustomAttributes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_configuration(dir.write("config.json", c.file)), c.lines);
  }
  EXPECT_EQ(check_configuration(missing),
            std::vector<std::string>{"open " + missing + ": no such file or directory"});
}

// -check knows the keys from the reader's own tables: a file holding every key of the key list
// (doc/configuration-keys.txt), keys added since included, names none as unknown.
TEST(CheckConfiguration, KnowsEveryListedKey) {
  std::istringstream list(text_of(VC2INFLUX_SOURCE_DIR "/doc/configuration-keys.txt"));
  nlohmann::json file = nlohmann::json::object();
  size_t keys = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t bar = line.find('|');
    std::istringstream path(line.substr(0, bar));
    std::string key_path, type = line.substr(bar + 1, line.find('|', bar + 1) - bar - 1);
    path >> key_path;
    type = type.substr(type.find_first_not_of(' '),
                       type.find_last_not_of(' ') - type.find_first_not_of(' ') + 1);
    nlohmann::json* at = &file;
    std::istringstream steps(key_path);
    for (std::string step; std::getline(steps, step, '.');) {
      const bool element = step.ends_with("[]");
      nlohmann::json& value = (*at)[element ? step.substr(0, step.size() - 2) : step];
      if (element) {
        if (!value.is_array()) value = nlohmann::json::array({nlohmann::json::object()});
        at = &value[0];
      } else {
        at = &value;
      }
    }
    if (type == "string") *at = "x";
    if (type == "integer") *at = 1;
    if (type == "boolean") *at = false;
    if (type == "array of strings") *at = {"x"};
    if (type == "object" && !at->is_object()) *at = nlohmann::json::object();
    if (type == "array of objects" && !at->is_array()) {
      *at = nlohmann::json::array({nlohmann::json::object()});
    }
    ++keys;
  }
  ASSERT_GT(keys, 40u);
  testsupport::TempDir dir("vc2influx-check-");
  for (const std::string& problem : check_configuration(dir.write("all.json", file.dump()))) {
    EXPECT_EQ(problem.find("unknown key"), std::string::npos) << problem;
  }
}

// The shipped files pass, the deploy ones with the files they name where the pod mounts them.
TEST(CheckConfiguration, ShippedConfigurationsAreUsable) {
  EXPECT_EQ(check_configuration(VC2INFLUX_SOURCE_DIR "/examples/vc2influx.json"),
            std::vector<std::string>{});
  const fs::path kubernetes = VC2INFLUX_SOURCE_DIR "/deploy/kubernetes";
  for (const char* group : {"base", "example/america", "example/europe"}) {
    SCOPED_TRACE(group);
    testsupport::TempDir mounted("vc2influx-check-");
    const fs::path root = mounted.path();
    fs::copy(kubernetes / group / "passwords", root / "passwords");
    fs::create_directory(root / "ca");
    fs::copy(kubernetes / "example/common/ca/vcenters.pem", root / "ca/vcenters.pem");
    std::string config = text_of(kubernetes / group / "vc2influx.json");
    for (size_t at; (at = config.find("/etc/vc2influx/")) != std::string::npos;) {
      config.replace(at, 15, root.string() + "/");
    }
    EXPECT_EQ(check_configuration(mounted.write("vc2influx.json", config)),
              std::vector<std::string>{});
  }
}

// The program itself: the lines on standard error, nothing on standard output, exit 1 or 0.
TEST(CheckConfiguration, ExitsOneWithTheLinesOrZeroInSilence) {
  testsupport::TempDir dir("vc2influx-check-");
  const std::string broken = dir.write("broken.json", usable(R"(, "CAFlie": "/x")"));
  testsupport::Outcome got =
      testsupport::run_captured({VC2INFLUX_EXE, "-check", "-config", broken}, dir.path(), {});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "VCenters[0]: unknown key \"CAFlie\" (did you mean \"CAFile\"?)\n");

  // A line break from the file continues the line indented: no problem passes for two.
  const std::string odd = dir.write("odd.json", usable(R"(, "CAFile": "/no\nVCenters[1]: x")"));
  got = testsupport::run_captured({VC2INFLUX_EXE, "-check", "-config", odd}, dir.path(), {});
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.err, "VCenters[0].CAFile: open /no\n  VCenters[1]: x: no such file or directory\n");

  got = testsupport::run_captured(
      {VC2INFLUX_EXE, "-config=" VC2INFLUX_SOURCE_DIR "/examples/vc2influx.json", "-check"},
      dir.path(), {});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "");
}

}  // namespace
}  // namespace app
