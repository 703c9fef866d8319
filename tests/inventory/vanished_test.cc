#include <gtest/gtest.h>

#include "inventory/retrieve.h"
#include "support/fake_vcenter.h"
#include "support/log_capture.h"

namespace inventory {
namespace {

// An object id is the server's text: one that holds a line break of any kind a terminal or a
// log viewer ends a line at still gives one line of ours, the rest continued indented.
TEST(Vanished, AnIdWithALineBreakCannotStartALineOfItsOwn) {
  const std::string kForged = "2027/01/04 20:00:00 sent data to Influxdb";
  for (std::string line_break :
       {"\n", "\r", "\r\n", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    SCOPED_TRACE(testing::PrintToString(line_break));
    testsupport::FakeVCenter server;
    server.add_vm("vm-1", "web01", "[ds] web01.vmx");
    const vim::Mor gone{"VirtualMachine", "vm-666" + line_break + kForged};
    server.add_vm(gone.value, "db01", "[ds] db01.vmx");
    server.unlisted.insert(vim::to_string(gone));
    const std::vector<vim::Mor> refs = {{"VirtualMachine", "vm-1"}, gone};
    vcenter::Session session = server.session();
    testsupport::LogCapture log;

    vim::Result<MorSet> found =
        PropertyReader(session, log.ctx).find_vanished(refs, vim::Error{"deleted", gone}, 0);
    ASSERT_TRUE(found) << found.error().text;
    EXPECT_EQ(*found, MorSet{gone});
    EXPECT_EQ(log.err_lines(),
              (std::vector<std::string>{"@ Object vanished during the pass: VirtualMachine:vm-666",
                                        "  " + kForged}));
  }
}

}  // namespace
}  // namespace inventory
