#include "inventory/summaries.h"

#include <gtest/gtest.h>

#include <regex>

#include "inventory/datastore.h"
#include "support/fake_vcenter.h"
#include "support/log_capture.h"

namespace inventory {
namespace {

using testsupport::host;
using testsupport::leaf;
using testsupport::record;
using testsupport::vm;

// What the regular expression the datastore rule is written in finds, for comparison.
std::string datastore_by_regex(const std::string& text) {
  static const std::regex pattern(R"(\[(.*?)\])");
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return {};
  std::string found = m.str(0);
  std::erase(found, '[');
  std::erase(found, ']');
  return found;
}

vim::Node config(const std::string& name, const std::string& path, const std::string& annotation,
                 const std::string& tmpl = "false") {
  return record("config", {leaf("name", name), leaf("template", tmpl), leaf("vmPathName", path),
                           leaf("memorySizeMB", "2048"), leaf("numCpu", "2"), leaf("uuid", "4211"),
                           leaf("guestId", "otherGuest64"), leaf("annotation", annotation)});
}

TEST(Datastore, FirstBracketedTextOfTheRenderedSummary) {
  struct Case {
    const char* name;
    const char* path;
    const char* annotation;
    const char* want;
  } cases[] = {
      {"web01", "[ssd-01] web01/web01.vmx", "", "ssd-01"},
      {"db [old]", "[SAN] db/db.vmx", "", "old"},
      {"x[1", "[ds1] x/x.vmx", "", "1 false ds1"},
      {"[[a]", "[ds1] a/a.vmx", "", "a"},
      {"web", "web/web.vmx", "keep [legacy] until 2025", "legacy"},
      {"a[b", "b/b.vmx", "line one\nclosed] here [second]", "second"},
      {"a[b", "b/b.vmx", "carriage\rclosed]", ""},
      {"a[b", "b/b.vmx", "[\n]", ""},
      {"web", "web/web.vmx", "", ""},
      {"empty []", "[ds1] e/e.vmx", "", ""},
      {"", "[ds] /.vmx", "", "ds"},
  };
  for (const Case& c : cases) {
    vim::Node node = config(c.name, c.path, c.annotation);
    auto text = render_config_summary(&node);
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(datastore_of(*text), c.want) << *text;
    EXPECT_EQ(datastore_of(*text), datastore_by_regex(*text)) << *text;
  }
  // A long bracketed annotation, where std::regex runs out of stack.
  std::string note(1 << 20, 'n');
  EXPECT_EQ(datastore_of("web false web.vmx [" + note + "]"), note);
}

TEST(Datastore, RenderingPutsEveryMemberInItsPlace) {
  vim::Node node = config("x[1", "[ds1] x/x.vmx", "a\nb", "true");
  auto text = render_config_summary(&node);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "x[1 true [ds1] x/x.vmx 2048 0 0 2 0 0 4211  otherGuest64  a\nb");
  auto empty = render_config_summary(nullptr);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, " false  0 0 0 0 0 0     ");
}

TEST(Summaries, BadNumbersFailTheLoad) {
  struct Case {
    vim::Node summary;
    const char* error;  // empty: loads
  } vm_cases[] = {
      {record("val", {record("config", {leaf("numCpu", "4")})}), ""},
      {record("val", {record("config", {leaf("numCpu", "-4")})}), ""},
      // Numbers are read as XSD reads them: blanks around them, an optional sign.
      {record("val", {record("config", {leaf("numCpu", " 4\n")})}), ""},
      {record("val", {record("config", {leaf("numCpu", "+4")})}), ""},
      {record("val", {record("config", {leaf("numCpu", "4 4")})}),
       "invalid summary of VirtualMachine:vm-1: config.numCpu is not a number: \"4 4\""},
      {record("val", {record("config", {leaf("numCpu", "four")})}),
       "invalid summary of VirtualMachine:vm-1: config.numCpu is not a number: \"four\""},
      {record("val", {record("config", {leaf("memorySizeMB", "4294967296")})}),
       "invalid summary of VirtualMachine:vm-1: config.memorySizeMB is not a number: "
       "\"4294967296\""},
      {record("val", {record("config", {leaf("numVirtualDisks", "")})}),
       "invalid summary of VirtualMachine:vm-1: config.numVirtualDisks is not a number: \"\""},
      {record("val", {record("config", {leaf("template", "yes")})}),
       "invalid summary of VirtualMachine:vm-1: config.template is not a boolean: \"yes\""},
  };
  for (Case& c : vm_cases) {
    vim::ObjectContent object{vm("vm-1"), {{"summary", c.summary}}, {}};
    auto loaded = load_vm(object);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(loaded) << loaded.error().text;
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text, c.error);
    }
  }

  struct HostCase {
    std::vector<vim::Node> hardware;  // empty: no hardware part
    std::optional<int16_t> threads = std::nullopt;
    const char* error = "";
  } host_cases[] = {
      {.hardware = {leaf("numCpuThreads", "48")}, .threads = 48},
      {.hardware = {leaf("numCpuThreads", "-1")}, .threads = -1},
      {.hardware = {leaf("numCpuThreads", "32767")}, .threads = 32767},
      {.hardware = {leaf("numCpuCores", "8")}},
      {.hardware = {}},
      {.hardware = {leaf("numCpuThreads", "32768")},
       .error =
           "invalid summary of HostSystem:host-1: hardware.numCpuThreads is not a 16-bit number: "
           "\"32768\""},
      {.hardware = {leaf("numCpuThreads", "4x")},
       .error =
           "invalid summary of HostSystem:host-1: hardware.numCpuThreads is not a 16-bit number: "
           "\"4x\""},
  };
  for (HostCase& c : host_cases) {
    std::vector<vim::Node> parts = {record("config", {leaf("name", "esx01")})};
    if (!c.hardware.empty()) parts.push_back(record("hardware", c.hardware));
    vim::ObjectContent object{host("host-1"), {{"summary", record("val", parts)}}, {}};
    auto loaded = load_host(object);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(loaded) << loaded.error().text;
      EXPECT_EQ(loaded->name, "esx01");
      EXPECT_EQ(loaded->numCpuThreads, c.threads);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().text, c.error);
    }
  }
}

}  // namespace
}  // namespace inventory
