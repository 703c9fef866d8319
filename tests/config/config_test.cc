#include "config/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

namespace config {

// Readable failure output: the record in a compact JSON-like form.
void PrintTo(const MetricDef& d, std::ostream* os) {
  *os << "{" << d.Metric << "|" << d.Instances << "|" << d.Key << "}";
}
void PrintTo(const Configuration& c, std::ostream* os) {
  *os << "{VCenters:[";
  for (const VCenter& v : c.VCenters) {
    *os << "{" << v.Hostname << "|" << v.Username << "|" << v.Password << "|" << v.PasswordFile
        << "|" << v.CAFile << "|groups:[";
    for (const MetricGroup& g : v.MetricGroups) {
      *os << "{" << g.ObjectType << " metrics:[";
      for (const MetricDef& d : g.Metrics) PrintTo(d, os);
      *os << "] mor:[";
      for (const config::Mor& m : g.Mor) *os << m.Type << ":" << m.Value << " ";
      *os << "]}";
    }
    *os << "]}";
  }
  *os << "] Metrics:[";
  for (const Metric& m : c.Metrics) {
    *os << "{types:[";
    for (const std::string& t : m.ObjectType) *os << "\"" << t << "\" ";
    *os << "] defs:[";
    for (const MetricDef& d : m.Definition) PrintTo(d, os);
    *os << "]}";
  }
  *os << "] Interval:" << c.Interval << " Domain:\"" << c.Domain << "\" InfluxDB:{"
      << c.InfluxDB.Hostname << "|" << c.InfluxDB.Username << "|" << c.InfluxDB.Password << "|"
      << c.InfluxDB.PasswordFile << "|" << c.InfluxDB.Token << "|" << c.InfluxDB.Database << "|"
      << c.InfluxDB.CAFile << "} SelfMetrics:" << c.SelfMetrics
      << " FailureExitStatus:" << c.FailureExitStatus << " AlignTimestamps:" << c.AlignTimestamps
      << " ObjectIdTag:" << c.ObjectIdTag << " HistoricalInterval:"
      << (c.HistoricalInterval ? std::to_string(*c.HistoricalInterval) : "none")
      << " DatastoreMetrics:" << c.DatastoreMetrics << " ClusterMetrics:" << c.ClusterMetrics
      << " StateFields:" << c.StateFields << " ClusterFromHost:" << c.ClusterFromHost
      << " CustomAttributes:[";
  for (const std::string& name : c.CustomAttributes) *os << "\"" << name << "\" ";
  *os << "]}";
}

namespace {

struct Case {
  const char* name;
  std::string json;
  Configuration want;
  std::string error;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReadConfigurationTest : public testing::TestWithParam<Case> {};

TEST_P(ReadConfigurationTest, FillsRecordAndReportsFirstError) {
  const Case& c = GetParam();
  std::istringstream in(c.json);
  ReadResult got = read_configuration(in);
  EXPECT_EQ(got.config, c.want);
  EXPECT_EQ(got.error, c.error);
}

const Case kCases[] = {
    // Key matching.
    {"KeysMatchWithoutLetterCase",
     R"({"interval": 60, "DOMAIN": ".lab", "influxdb": {"hostNAME": "http://i:8086"},
         "metrics": [{"objecttype": ["virtualmachine"]}]})",
     {.Metrics = {{.ObjectType = {"virtualmachine"}}},
      .Interval = 60,
      .Domain = ".lab",
      .InfluxDB = {.Hostname = "http://i:8086"}},
     ""},
    {"UnknownAndMisspeltKeysAreSkippedWithTheirValues",
     R"({"VCenters": [{"Hostname": "vc", "Passwort": "pw", "Extra": {"Password": "x"}}],
         "Comment": [1, {"Interval": 5}, "x"], "Interval": 30})",
     {.VCenters = {{.Hostname = "vc"}}, .Interval = 30},
     ""},
    {"LaterKeyReplacesEarlierOne",
     R"({"Interval": 60, "interval": 30,
         "InfluxDB": {"Hostname": "a", "Database": "d"}, "InfluxDB": {"Hostname": "b"},
         "Domain": "x", "Domain": null})",
     {.Interval = 30, .InfluxDB = {.Hostname = "b"}},
     ""},
    {"NullFieldsStayEmpty",
     R"({"VCenters": null, "Metrics": null, "Interval": null, "Domain": null, "InfluxDB": null})",
     {},
     ""},
    {"NullListEntriesOfRecordsAreDropped",
     R"({"VCenters": [null, {"Hostname": "vc", "MetricGroups": [null, {"ObjectType": "HostSystem",
           "Metrics": [null, {"Metric": "cpu.ready.summation"}], "Mor": [null]}]}],
         "Metrics": [null, {"ObjectType": ["HostSystem", null], "Definition": [null]}]})",
     {.VCenters = {{.Hostname = "vc",
                    .MetricGroups = {{.ObjectType = "HostSystem",
                                      .Metrics = {{.Metric = "cpu.ready.summation"}}}}}},
      .Metrics = {{.ObjectType = {"HostSystem", ""}}}},
     ""},

    // The self-monitoring switch.
    {"SelfMetricsOn", R"({"selfMetrics": true})", {.SelfMetrics = true}, ""},
    {"SelfMetricsNullOrFalseIsOff", R"({"SelfMetrics": true, "SelfMetrics": null})", {}, ""},
    {"SelfMetricsFalse", R"({"SelfMetrics": false})", {}, ""},
    {"SelfMetricsOfWrongType",
     R"({"SelfMetrics": "true", "Domain": ".lab"})",
     {.Domain = ".lab"},
     "SelfMetrics: expected a boolean, got a string"},
    // The exit status of a pass with failures: 1 to 125 but 2; anything else keeps 0.
    {"FailureExitStatusInRange", R"({"failureexitstatus": 3})", {.FailureExitStatus = 3}, ""},
    {"FailureExitStatusLowestAndHighest",
     R"({"FailureExitStatus": 1, "FailureExitStatus": 125})",
     {.FailureExitStatus = 125},
     ""},
    {"FailureExitStatusZeroOrNullIsOff",
     R"({"FailureExitStatus": 3, "FailureExitStatus": 0, "Interval": 60})",
     {.Interval = 60},
     ""},
    {"FailureExitStatusOfTheCommandLine",
     R"({"FailureExitStatus": 2, "Interval": 60})",
     {.Interval = 60},
     "FailureExitStatus: expected an exit status from 1 to 125 other than 2"},
    {"FailureExitStatusOfTheShellOrASignal",
     R"({"FailureExitStatus": 126, "Interval": 60})",
     {.Interval = 60},
     "FailureExitStatus: expected an exit status from 1 to 125 other than 2"},
    {"FailureExitStatusOfAStop",
     R"({"FailureExitStatus": 143})",
     {},
     "FailureExitStatus: expected an exit status from 1 to 125 other than 2"},
    {"FailureExitStatusNegative",
     R"({"FailureExitStatus": -1})",
     {},
     "FailureExitStatus: expected an exit status from 1 to 125 other than 2"},
    {"FailureExitStatusBeyond64Bits",
     R"({"FailureExitStatus": 18446744073709551616})",
     {},
     "FailureExitStatus: integer out of range"},
    {"FailureExitStatusAsString",
     R"({"FailureExitStatus": "3"})",
     {},
     "FailureExitStatus: expected an integer, got a string"},
    {"FailureExitStatusWithFraction",
     R"({"FailureExitStatus": 3.0})",
     {},
     "FailureExitStatus: expected an integer, got a number with a fraction"},
    // Points stamped with their window's aligned end.
    {"AlignTimestampsOn", R"({"aligntimestamps": true})", {.AlignTimestamps = true}, ""},
    {"AlignTimestampsNullIsOff", R"({"AlignTimestamps": true, "AlignTimestamps": null})", {}, ""},
    {"AlignTimestampsOfWrongType",
     R"({"AlignTimestamps": 1, "Interval": 60})",
     {.Interval = 60},
     "AlignTimestamps: expected a boolean, got a number"},
    // The keys that keep secrets out of the file.
    {"PasswordFilesAndToken",
     R"({"VCenters": [{"Hostname": "vc", "passwordfile": "/run/vc"}],
         "InfluxDB": {"PasswordFile": "/run/db", "Password": "pw", "TOKEN": "t0k"}})",
     {.VCenters = {{.Hostname = "vc", .PasswordFile = "/run/vc"}},
      .InfluxDB = {.Password = "pw", .PasswordFile = "/run/db", .Token = "t0k"}},
     ""},

    // The CA files of the servers.
    {"CaFiles",
     R"({"VCenters": [{"Hostname": "vc", "cafile": "/etc/vmca.pem"}, {"Hostname": "vc2"}],
         "InfluxDB": {"CAFile": "/etc/ca.pem"}})",
     {.VCenters = {{.Hostname = "vc", .CAFile = "/etc/vmca.pem"}, {.Hostname = "vc2"}},
      .InfluxDB = {.CAFile = "/etc/ca.pem"}},
     ""},

    // The tags that tell objects apart and label them.
    {"ObjectIdTagOn", R"({"objectIdTag": true})", {.ObjectIdTag = true}, ""},
    {"ObjectIdTagOfWrongType",
     R"({"ObjectIdTag": 1})",
     {},
     "ObjectIdTag: expected a boolean, got a number"},
    // The historical interval: vCenter's are whole multiples of 300 seconds.
    {"HistoricalIntervalOfVCentersLevels",
     R"({"HistoricalInterval": 1800})",
     {.HistoricalInterval = 1800},
     ""},
    {"HistoricalIntervalNullIsNone", R"({"HistoricalInterval": null})", {}, ""},
    {"HistoricalIntervalNotAMultipleOf300",
     R"({"HistoricalInterval": 600, "historicalinterval": 20})",
     {},
     "HistoricalInterval: expected a positive multiple of 300"},
    {"HistoricalIntervalZeroOrNegative",
     R"({"HistoricalInterval": -300})",
     {},
     "HistoricalInterval: expected a positive multiple of 300"},
    {"HistoricalIntervalOfWrongType",
     R"({"HistoricalInterval": "300"})",
     {},
     "HistoricalInterval: expected an integer, got a string"},
    {"CustomAttributesKeptAsWritten",
     R"({"customattributes": ["Owner", "Host", "cost centre", "Name"]})",
     {.CustomAttributes = {"Owner", "Host", "cost centre", "Name"}},
     ""},
    {"CustomAttributesThatAreBuiltInTagsAreDropped",
     R"({"CustomAttributes": ["host", "Owner", "moid", "instance"], "Interval": 60})",
     {.Interval = 60, .CustomAttributes = {"Owner"}},
     "CustomAttributes[0]: \"host\" is a built-in tag"},
    // InfluxDB refuses "time" as a tag key, and versions 2 and 3 keep the "_" columns; the same
    // letters in another case, or another "_" name, are keys like any other.
    {"CustomAttributesThatInfluxDbReservesAreDropped",
     R"({"CustomAttributes": ["Time", "time", "_measurement", "_field", "_time", "_start",
                              "_stop", "_value", "_Value", "_owner", "time "]})",
     {.CustomAttributes = {"Time", "_Value", "_owner", "time "}},
     "CustomAttributes[1]: \"time\" is a built-in tag"},
    {"CustomAttributesOfWrongType",
     R"({"CustomAttributes": [7, "Owner", ["x"]], "Interval": 60})",
     {.Interval = 60, .CustomAttributes = {"", "Owner", ""}},
     "CustomAttributes[0]: expected a string, got a number"},
    {"CustomAttributesNotAList",
     R"({"CustomAttributes": "Owner"})",
     {},
     "CustomAttributes: expected an array, got a string"},
    {"TagCategoriesThatAreBuiltInTagsAreDropped",
     R"({"tagcategories": ["Environment", "esx", "_time", "App Tier"]})",
     {.TagCategories = {"Environment", "App Tier"}},
     "TagCategories[1]: \"esx\" is a built-in tag"},
    // One tag key with two values: the category goes, the attribute stays, whichever comes
    // first in the file.
    {"TagCategoriesThatCustomAttributesListAreDropped",
     R"({"TagCategories": ["Env", "Owner", "Rack"], "CustomAttributes": ["Rack", "Owner"]})",
     {.CustomAttributes = {"Rack", "Owner"}, .TagCategories = {"Env"}},
     "TagCategories[1]: \"Owner\" is also listed in CustomAttributes"},

    // Integers.
    {"IntervalAsString",
     R"({"Interval": "60", "Domain": ".lab"})",
     {.Domain = ".lab"},
     "Interval: expected an integer, got a string"},
    {"IntervalWithFraction",
     R"({"Interval": 60.5})",
     {},
     "Interval: expected an integer, got a number with a fraction"},
    {"IntervalWholeButWithFraction",
     R"({"Interval": 60.0})",
     {},
     "Interval: expected an integer, got a number with a fraction"},
    {"IntervalWithExponent",
     R"({"Interval": 6e1})",
     {},
     "Interval: expected an integer, got a number with an exponent"},
    {"IntervalBoolean",
     R"({"Interval": true})",
     {},
     "Interval: expected an integer, got a boolean"},
    {"IntervalSmallestInt64", R"({"Interval": -9223372036854775808})", {.Interval = INT64_MIN}, ""},
    {"IntervalLargestInt64", R"({"Interval": 9223372036854775807})", {.Interval = INT64_MAX}, ""},

    // Request limits: a member left out or null keeps the server's default, and so does a
    // value no server has.
    {"RequestLimitsSetOrLeftOut",
     R"({"VCenters": [{"Hostname": "a", "RequestLimits": {"Elements": 1000000, "bytes": null}},
                      {"Hostname": "b", "RequestLimits": null}],
         "InfluxDB": {"MaxBodySize": 50000000}})",
     {.VCenters = {{.Hostname = "a", .RequestLimits = {.Elements = 1000000}}, {.Hostname = "b"}},
      .InfluxDB = {.MaxBodySize = 50000000}},
     ""},
    {"RequestLimitBelowOne",
     R"({"VCenters": [{"RequestLimits": {"Elements": 0, "Bytes": 4000}}], "Domain": "x"})",
     {.VCenters = {{.RequestLimits = {.Bytes = 4000}}}, .Domain = "x"},
     "VCenters[0].RequestLimits.Elements: expected a positive integer"},
    {"BodySizeOfTheWrongType",
     R"({"InfluxDB": {"MaxBodySize": "25MB", "Database": "d"}})",
     {.InfluxDB = {.Database = "d"}},
     "InfluxDB.MaxBodySize: expected an integer, got a string"},
    {"IntervalTwoToThe63",
     R"({"Interval": 9223372036854775808})",
     {},
     "Interval: integer out of range"},
    {"IntervalBelowInt64",
     R"({"Interval": -9223372036854775809})",
     {},
     "Interval: integer out of range"},
    {"IntervalBeyondUint64",
     R"({"Interval": 123456789012345678901234567890})",
     {},
     "Interval: integer out of range"},
    {"KeyLimitsOf32Bits",
     R"({"Metrics": [{"Definition": [{"Key": 2147483647}, {"Key": -2147483648},
                                     {"Key": 2147483648}, {"Key": 5}]}]})",
     {.Metrics = {{.Definition = {{.Key = INT32_MAX}, {.Key = INT32_MIN}, {}, {.Key = 5}}}}},
     "Metrics[0].Definition[2].Key: integer out of range"},

    // Wrong types: the element or field stays empty, the rest is filled.
    {"NumberInsideObjectTypeList",
     R"({"Metrics": [{"ObjectType": ["VirtualMachine", 7, "HostSystem"]}]})",
     {.Metrics = {{.ObjectType = {"VirtualMachine", "", "HostSystem"}}}},
     "Metrics[0].ObjectType[1]: expected a string, got a number"},
    {"NestedRecordOfWrongType",
     R"({"InfluxDB": "http://i:8086", "Domain": ".lab"})",
     {.Domain = ".lab"},
     "InfluxDB: expected an object, got a string"},
    {"ListEntryOfWrongTypeStaysAsEmptyRecord",
     R"({"VCenters": [5, {"Hostname": "vc"}]})",
     {.VCenters = {{}, {.Hostname = "vc"}}},
     "VCenters[0]: expected an object, got a number"},
    {"ListOfWrongType",
     R"({"VCenters": {"Hostname": "vc"}, "Metrics": [{"ObjectType": "VirtualMachine"}]})",
     {.Metrics = {{}}},
     "VCenters: expected an array, got an object"},
    {"FirstErrorInDocumentOrderWins",
     R"({"Domain": 5, "VCenters": [{"Hostname": "a"}, {"Hostname": "b", "MetricGroups": [
           {"ObjectType": "HostSystem", "Metrics": [{}, {}, {"Key": 1.5}], "Mor": [{"Type": 1}]}]}],
         "Interval": "x"})",
     {.VCenters =
          {{.Hostname = "a"},
           {.Hostname = "b",
            .MetricGroups = {{.ObjectType = "HostSystem", .Metrics = {{}, {}, {}}, .Mor = {{}}}}}}},
     "Domain: expected a string, got a number"},
    {"FirstErrorNamesTheWholePath",
     R"({"VCenters": [{"Hostname": "a"}, {"Hostname": "b", "MetricGroups": [
           {"ObjectType": "HostSystem", "Metrics": [{}, {}, {"Key": 1.5}], "Mor": [{"Type": 1}]}]}],
         "Interval": "x"})",
     {.VCenters =
          {{.Hostname = "a"},
           {.Hostname = "b",
            .MetricGroups = {{.ObjectType = "HostSystem", .Metrics = {{}, {}, {}}, .Mor = {{}}}}}}},
     "VCenters[1].MetricGroups[0].Metrics[2].Key: expected an integer, got a number with a "
     "fraction"},

    // The top-level value.
    {"TwoObjectsOnlyTheFirstIsRead",
     R"({"Interval": 60} {"Interval": 30, "Domain": "x"})",
     {.Interval = 60},
     ""},
    {"GarbageAfterTheObjectIsNotLookedAt",
     "{\"Domain\": \".lab\"}\n#!%{ not json",
     {.Domain = ".lab"},
     ""},
    {"TopLevelNull", "null", {}, ""},
    {"TopLevelArray", R"([{"Interval": 60}])", {}, "top level: expected an object, got an array"},
    {"TopLevelString", R"("Interval")", {}, "top level: expected an object, got a string"},

    // Syntax errors fill nothing, even the fields before the fault.
    {"EmptyInput",
     "",
     {},
     "syntax error at line 1, column 1: unexpected end of input; expected '[', '{', or a literal"},
    {"WhitespaceOnly",
     "  \n",
     {},
     "syntax error at line 2, column 1: unexpected end of input; expected '[', '{', or a literal"},
    {"EndsInsideTheObject",
     R"({"Interval": 60, "Domain": ".lab", )",
     {},
     "syntax error at line 1, column 36: unexpected end of input; expected string literal"},
    {"TrailingComma",
     R"({"Interval": 60, "VCenters": [{"Hostname": "vc"},]})",
     {},
     "syntax error at line 1, column 50: unexpected ']'; expected '[', '{', or a literal"},
    {"BadLiteral",
     R"({"Interval": 60, "Domain": tru})",
     {},
     "syntax error at line 1, column 31: invalid literal"},
    // The parser's echo of the bytes read would show part of the secret.
    {"FaultInsidePasswordIsNotEchoed",
     R"({"InfluxDB": {"Password": "s3cr\qet"}})",
     {},
     "syntax error at line 1, column 33: invalid string: forbidden character after backslash"},
    // Numbers beyond the range of a double are valid JSON: an error of their field only.
    {"NumbersBeyondTheFloatRangeUnderUnknownKeys",
     R"({"Comment": [1e400, -1.5E-999, -2e+999, 10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000], "Interval": 60})",
     {.Interval = 60},
     ""},
    {"NumbersBeyondTheFloatRangeInFields",
     R"({"Interval": 1e400, "Domain": ".lab", "Metrics": [{"Definition": [{"Key": -1.5e999},
         {"Key": 10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000}, {"Key": 7}]}]})",
     {.Metrics = {{.Definition = {{}, {}, {.Key = 7}}}}, .Domain = ".lab"},
     "Interval: expected an integer, got a number with an exponent"},
    {"IntervalOfFourHundredDigits",
     R"({"Interval": -10000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000})",
     {},
     "Interval: integer out of range"},
    {"TextsThatLookLikeHugeNumbersStayTexts",
     R"({"Domain": "1e400 \"1e400\" \\", "Interval": 5})",
     {.Interval = 5, .Domain = "1e400 \"1e400\" \\"},
     ""},
    {"ASyntaxErrorAfterAHugeNumberKeepsItsColumn",
     R"({"Comment": 1e400, "Domain": tru})",
     {},
     "syntax error at line 1, column 33: invalid literal"},
    {"UnterminatedString",
     "{\"Domain\": \".lab",
     {},
     "syntax error at line 1, column 17: invalid string: missing closing quote"},
    // Lines and columns count from 1; a column counts characters, not bytes.
    {"ErrorOnALaterLine",
     "{\n  \"Interval\": 60,\n  \"Domain\": \"\xc3\xa4\xe2\x82\xac\" x\n}",
     {},
     "syntax error at line 3, column 18: invalid literal"},
    {"LineBreakInsideAString",
     "{\"Domain\": \"a\nb\"}",
     {},
     "syntax error at line 1, column 14: invalid string: control character U+000A (LF) must be "
     "escaped to \\u000A or \\n"},
    {"EndAfterALineBreak",
     "{\"Interval\": 60,\n",
     {},
     "syntax error at line 2, column 1: unexpected end of input; expected string literal"},
    {"NumberRightBeforeTheFault",
     "{\"Interval\":\n 60x}",
     {},
     "syntax error at line 2, column 4: invalid literal"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReadConfigurationTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

// Whatever follows the first value stays in the stream for anyone else to read.
TEST(ReadConfiguration, StopsReadingAtTheEndOfTheFirstObject) {
  std::istringstream in(R"({"Interval": {"a": [1, "}"]}} rest)");
  ReadResult got = read_configuration(in);
  EXPECT_EQ(got.error, "Interval: expected an integer, got an object");
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, " rest");
}

// Nesting is bounded only by the file; skipping an unknown value must not recurse into it.
TEST(ReadConfiguration, SkipsDeeplyNestedUnknownValue) {
  const size_t depth = 200000;
  std::istringstream in("{\"Deep\": " + std::string(depth, '[') + std::string(depth, ']') +
                        ", \"Interval\": 60}");
  ReadResult got = read_configuration(in);
  EXPECT_EQ(got.config, (Configuration{.Interval = 60}));
  EXPECT_EQ(got.error, "");
}

TEST(ReadConfiguration, ReadsACompleteFile) {
  std::ifstream in(VC2INFLUX_SOURCE_DIR "/tests/config/full.json");
  ASSERT_TRUE(in) << "cannot open full.json";
  ReadResult got = read_configuration(in);
  Configuration want{
      .VCenters = {{.Hostname = "vcenter01.example.com",
                    .Username = "collector@vsphere.local",
                    .Password = "changeme",
                    .MetricGroups = {{.ObjectType = "HostSystem",
                                      .Metrics = {{.Metric = "cpu.ready.summation", .Key = 12}},
                                      .Mor = {{.Type = "HostSystem", .Value = "host-10"}}}},
                    .RequestLimits = {.Elements = 1000000, .Bytes = 40000000}},
                   {.Hostname = "vcenter02.example.com:8443",
                    .Username = "collector@vsphere.local",
                    .Password = "changeme",
                    .CAFile = "/etc/vc2influx/vmca-root.pem"}},
      .Metrics =
          {{.ObjectType = {"VirtualMachine", "HostSystem"},
            .Definition = {{.Metric = "cpu.usage.average"}, {.Metric = "cpu.usagemhz.average"}}},
           {.ObjectType = {"VirtualMachine"},
            .Definition = {{.Metric = "mem.usage.average"},
                           {.Metric = "net.usage.average", .Instances = "*"},
                           {.Metric = "virtualDisk.read.average", .Instances = "*", .Key = 5}}},
           {.ObjectType = {"HostSystem"},
            .Definition = {{.Metric = "mem.consumed.average"},
                           {.Metric = "disk.usage.average", .Instances = "vmhba0"}}}},
      .Interval = 60,
      .Domain = ".example.com",
      .InfluxDB = {.Hostname = "http://influxdb.example.com:8086",
                   .Username = "writer",
                   .Password = "secret",
                   .CAFile = "/etc/vc2influx/influxdb-ca.pem",
                   .Database = "vmware",
                   .MaxBodySize = 50000000},
      .FailureExitStatus = 3,
      .AlignTimestamps = true,
      .ObjectIdTag = true,
      .HistoricalInterval = 300,
      .DatastoreMetrics = true,
      .ClusterMetrics = true,
      .StateFields = true,
      .ClusterFromHost = true,
      .CustomAttributes = {"Owner", "Cost Centre"}};
  EXPECT_EQ(got.config, want);
  EXPECT_EQ(got.error, "");
}

}  // namespace
}  // namespace config
