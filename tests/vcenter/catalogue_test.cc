#include "vcenter/catalogue.h"

#include <gtest/gtest.h>

#include "catalogue_nodes.h"

namespace vcenter {
namespace {

vim::PerfCounterInfo counter(int32_t key, std::string group, std::string name, std::string rollup) {
  return vim::PerfCounterInfo{key, std::move(group), std::move(name), std::move(rollup)};
}

config::MetricDef def(std::string metric, std::string instances = "", int32_t key = 0) {
  return config::MetricDef{std::move(metric), std::move(instances), key};
}

config::Metric metric(std::vector<std::string> types, std::vector<config::MetricDef> defs) {
  return config::Metric{std::move(types), std::move(defs)};
}

config::MetricGroup group(std::string type, std::vector<config::MetricDef> defs) {
  return config::MetricGroup{std::move(type), std::move(defs), {}};
}

TEST(DecodeCounters, ReadsKeyGroupNameAndRollupInServerOrder) {
  vim::Node val =
      counters_node({{"6", "cpu", "usagemhz", "average"}, {"-2", "mem", "usage", "maximum"}});
  vim::Result<std::vector<vim::PerfCounterInfo>> got = decode_counters(val);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].key, 6);
  EXPECT_EQ((*got)[0].groupInfo_key, "cpu");
  EXPECT_EQ((*got)[0].nameInfo_key, "usagemhz");
  EXPECT_EQ((*got)[0].rollupType, "average");
  EXPECT_EQ((*got)[1].key, -2);
  EXPECT_EQ((*got)[1].rollupType, "maximum");
}

TEST(DecodeCounters, RefusesKeysThatAreNotInt32) {
  struct Case {
    std::string key;
    std::string error;
  } cases[] = {
      {"", R"(invalid counter key "")"},
      {"12a", R"(invalid counter key "12a")"},
      {"2147483648", R"(invalid counter key "2147483648")"},
      {"1 1", R"(invalid counter key "1 1")"},
      {"+ 1", R"(invalid counter key "+ 1")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    vim::Result<std::vector<vim::PerfCounterInfo>> got = decode_counters(
        counters_node({{"1", "cpu", "usage", "none"}, {c.key, "cpu", "usage", "average"}}));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text, c.error);
  }

  vim::Node no_key = counters_node({{"1", "cpu", "usage", "none"}});
  no_key.children[0].children.erase(no_key.children[0].children.begin());
  vim::Result<std::vector<vim::PerfCounterInfo>> got = decode_counters(no_key);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "PerfCounterInfo without key");
}

struct FileCase {
  const char* what;
  std::vector<config::Metric> metrics;
  std::vector<config::MetricGroup> before;
  std::vector<config::MetricGroup> want;
  std::vector<vim::PerfCounterInfo> catalogue = {
      counter(2, "cpu", "usage", "average"),  counter(6, "cpu", "usagemhz", "average"),
      counter(24, "mem", "usage", "average"), counter(25, "mem", "usage", "maximum"),
      counter(98, "net", "usage", "average"),
  };
};

TEST(FileCounters, GroupsAndOrdersAsTheTableSays) {
  const FileCase cases[] = {
      {"groups stand in the order of their first catalogue match; the file's key is ignored",
       {metric({"HostSystem"}, {def("mem.usage.average", "", 999)}),
        metric({"VirtualMachine"}, {def("cpu.usage.average", "*", 999)})},
       {},
       {group("VirtualMachine", {def("cpu.usage.average", "*", 2)}),
        group("HostSystem", {def("mem.usage.average", "", 24)})}},
      {"one set naming two types gives both the same key",
       {metric({"VirtualMachine", "HostSystem"}, {def("cpu.usage.average")})},
       {},
       {group("VirtualMachine", {def("cpu.usage.average", "", 2)}),
        group("HostSystem", {def("cpu.usage.average", "", 2)})}},
      {"two sets of one type share a group in catalogue order",
       {metric({"VirtualMachine"}, {def("net.usage.average"), def("mem.usage.average")}),
        metric({"VirtualMachine"}, {def("cpu.usage.average")})},
       {},
       {group("VirtualMachine", {def("cpu.usage.average", "", 2), def("mem.usage.average", "", 24),
                                 def("net.usage.average", "", 98)})}},
      {"matches of one counter keep the order of sets and definitions",
       {metric({"VirtualMachine"}, {def("cpu.usage.average", "*")}),
        metric({"VirtualMachine"}, {def("cpu.usage.average", ""), def("cpu.usage.average", "0")})},
       {},
       {group("VirtualMachine", {def("cpu.usage.average", "*", 2), def("cpu.usage.average", "", 2),
                                 def("cpu.usage.average", "0", 2)})}},
      {"unlisted rollup, other letter case and unknown names match nothing",
       {metric({"VirtualMachine"},
               {def("cpu.usage.maximum"), def("CPU.usage.average"), def("cpu.Usage.average"),
                def("disk.read.average"), def("cpu.usage"), def("")})},
       {},
       {}},
      {"a name twice and a type twice give equal definitions",
       {metric({"VirtualMachine", "VirtualMachine"}, {def("mem.usage.maximum")}),
        metric({"VirtualMachine"}, {def("mem.usage.maximum")})},
       {},
       {group("VirtualMachine", {def("mem.usage.maximum", "", 25), def("mem.usage.maximum", "", 25),
                                 def("mem.usage.maximum", "", 25)})}},
      {"a set without types contributes nothing", {metric({}, {def("cpu.usage.average")})}, {}, {}},
      {"groups from the file are searched first, and the first of a type is filled",
       {metric({"VirtualMachine"}, {def("cpu.usage.average")}),
        metric({"ClusterComputeResource"}, {def("mem.usage.average")})},
       {group("HostSystem", {def("net.usage.average", "", 7)}), group("VirtualMachine", {}),
        group("VirtualMachine", {})},
       {group("HostSystem", {def("net.usage.average", "", 7)}),
        group("VirtualMachine", {def("cpu.usage.average", "", 2)}), group("VirtualMachine", {}),
        group("ClusterComputeResource", {def("mem.usage.average", "", 24)})}},
      {"a catalogue listing a name twice gives one definition per entry",
       {metric({"HostSystem"}, {def("cpu.usage.average")})},
       {},
       {group("HostSystem", {def("cpu.usage.average", "", 2), def("cpu.usage.average", "", 302)})},
       {counter(2, "cpu", "usage", "average"), counter(6, "cpu", "usagemhz", "average"),
        counter(302, "cpu", "usage", "average")}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<config::MetricGroup> groups = c.before;
    file_counters(groups, c.metrics, c.catalogue);
    EXPECT_EQ(groups, c.want);
  }
}

// The configured names no catalogue entry has: each once, in file order, whatever their types.
TEST(MissingCounters, NamesEachUnknownCounterOnce) {
  const std::vector<vim::PerfCounterInfo> catalogue = {counter(2, "cpu", "usage", "average"),
                                                       counter(24, "mem", "usage", "average")};
  EXPECT_EQ(missing_counters(
                {metric({"VirtualMachine"},
                        {def("cpu.usage.avg"), def("cpu.usage.average"), def("CPU.usage.average")}),
                 metric({"HostSystem"}, {def("cpu.usage.avg"), def("mem.usage.average"), def("")})},
                catalogue),
            (std::vector<std::string>{"cpu.usage.avg", "CPU.usage.average", ""}));
  EXPECT_EQ(missing_counters({metric({"HostSystem"}, {def("mem.usage.average")})}, catalogue),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace vcenter
