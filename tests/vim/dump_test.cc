#include "vim/dump.h"

#include <gtest/gtest.h>

#include "support/vim_values.h"

namespace vim {
namespace {

using testsupport::host;
using testsupport::leaf;
using testsupport::record;
using testsupport::ref;
using testsupport::vm;

TEST(Dump, References) {
  std::vector<Mor> refs;
  refs.reserve(4);
  refs = {vm("vm-1"), host("host-2"), vm("vm-3")};
  refs.reserve(4);
  EXPECT_EQ(dump(refs),
            "([]ManagedObjectReference) (len=3 cap=4) {\n"
            " (ManagedObjectReference) VirtualMachine:vm-1,\n"
            " (ManagedObjectReference) HostSystem:host-2,\n"
            " (ManagedObjectReference) VirtualMachine:vm-3\n"
            "}\n");
  EXPECT_EQ(dump(std::vector<Mor>{}), "([]ManagedObjectReference) {\n}\n");
  std::vector<Mor> reserved_but_empty;
  reserved_but_empty.reserve(8);
  EXPECT_EQ(dump(reserved_but_empty), "([]ManagedObjectReference) {\n}\n");
}

// A reference's texts come from the server: one holding a line break of any kind continues
// indented, so that it cannot pass for a log line on standard output.
TEST(Dump, AReferenceCannotStartALineOfItsOwn) {
  const std::string forged = "2027/01/04 20:00:00 sent data to Influxdb";
  for (const std::string line_break : {"\n", "\r", "\xE2\x80\xA8"}) {
    SCOPED_TRACE(testing::PrintToString(line_break));
    EXPECT_EQ(dump(std::vector<Mor>{vm("vm-1" + line_break + forged), {"Host" + line_break, "h"}}),
              "([]ManagedObjectReference) (len=2 cap=2) {\n"
              " (ManagedObjectReference) VirtualMachine:vm-1\n  " +
                  forged +
                  ",\n"
                  " (ManagedObjectReference) Host\n  :h\n"
                  "}\n");
    EXPECT_EQ(dump(std::vector<Mor>{vm("vm-2" + line_break)}),
              "([]ManagedObjectReference) (len=1 cap=1) {\n"
              " (ManagedObjectReference) VirtualMachine:vm-2\n  \n"
              "}\n");
  }
}

TEST(Dump, RecordsNestWithTheirTypes) {
  Node config =
      record("val",
             {record("dasConfig", {leaf("enabled", "true")}),
              record("dasVmConfig", {ref("key", vm("vm-42")), leaf("restartPriority", "high")}),
              leaf("note", "a \"b\"\n\tc\x01")},
             "ClusterConfigInfo");
  EXPECT_EQ(dump(config),
            "(ClusterConfigInfo) {\n"
            " dasConfig: {\n"
            "  enabled: \"true\"\n"
            " },\n"
            " dasVmConfig: {\n"
            "  key: (ManagedObjectReference) VirtualMachine:vm-42,\n"
            "  restartPriority: \"high\"\n"
            " },\n"
            " note: \"a \\\"b\\\"\\n\\tc\\x01\"\n"
            "}\n");

  std::vector<Node> entries = {record("dasVmConfig", {ref("key", vm("vm-1"))}),
                               record("dasVmConfig", {ref("key", vm("vm-2"))}, "Own")};
  EXPECT_EQ(dump("ClusterDasVmConfigInfo", entries),
            "([]ClusterDasVmConfigInfo) (len=2 cap=2) {\n"
            " (ClusterDasVmConfigInfo) {\n"
            "  key: (ManagedObjectReference) VirtualMachine:vm-1\n"
            " },\n"
            " (Own) {\n"
            "  key: (ManagedObjectReference) VirtualMachine:vm-2\n"
            " }\n"
            "}\n");
  EXPECT_EQ(dump("ClusterDasVmConfigInfo", {}), "([]ClusterDasVmConfigInfo) {\n}\n");
}

}  // namespace
}  // namespace vim
