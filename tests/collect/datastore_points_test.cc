#include "collect/datastore_points.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "support/vim_values.h"
#include "vcenter/target.h"

namespace collect {
namespace {

using testsupport::leaf;
using testsupport::record;

const vim::Mor kDatacenter{"Datacenter", "datacenter-1"};
constexpr int64_t kSeconds = 1767225600;

// One datastore's summary as the server gives it, and the line its point becomes (without the
// tags and time every case shares).
struct Case {
  const char* what = "";
  std::vector<vim::Node> summary = {};
  std::string fields = "";
};

// The sizes are valid only for an accessible datastore; a number the server does not give as
// one, or a sum past 64 bits, leaves out the fields it would make instead of writing a wrong one.
TEST(DatastorePoints, SummaryBecomesItsFields) {
  const std::vector<Case> cases = {
      {.what = "an accessible VMFS one",
       .summary = {leaf("capacity", "1000"), leaf("freeSpace", "400"), leaf("uncommitted", "300"),
                   leaf("accessible", "true"), leaf("maintenanceMode", "enteringMaintenance")},
       .fields = "accessible=1i,capacity_bytes=1000i,free_bytes=400i,maintenance_mode=1i,"
                 "provisioned_bytes=900i,uncommitted_bytes=300i,used_bytes=600i"},
      {.what = "inaccessible: the sizes are not valid",
       .summary = {leaf("capacity", "1000"), leaf("freeSpace", "400"), leaf("accessible", "false"),
                   leaf("maintenanceMode", "inMaintenance")},
       .fields = "accessible=0i,maintenance_mode=2i"},
      {.what = "no uncommitted and no maintenance mode",
       .summary = {leaf("capacity", "10"), leaf("freeSpace", "4"), leaf("accessible", "1")},
       .fields = "accessible=1i,capacity_bytes=10i,free_bytes=4i,maintenance_mode=0i,"
                 "provisioned_bytes=6i,uncommitted_bytes=0i,used_bytes=6i"},
      {.what = "a capacity that is no number",
       .summary = {leaf("capacity", "lots"), leaf("freeSpace", "4"), leaf("accessible", "true")},
       .fields = "accessible=1i,free_bytes=4i,maintenance_mode=0i,uncommitted_bytes=0i"},
      {.what = "used + uncommitted past 64 bits",
       .summary = {leaf("capacity", "9223372036854775807"), leaf("freeSpace", "0"),
                   leaf("uncommitted", "1"), leaf("accessible", "true")},
       .fields = "accessible=1i,capacity_bytes=9223372036854775807i,free_bytes=0i,"
                 "maintenance_mode=0i,uncommitted_bytes=1i,used_bytes=9223372036854775807i"},
      {.what = "capacity - free past 64 bits",
       .summary = {leaf("capacity", "-9223372036854775807"), leaf("freeSpace", "2"),
                   leaf("accessible", "true")},
       .fields = "accessible=1i,capacity_bytes=-9223372036854775807i,free_bytes=2i,"
                 "maintenance_mode=0i,uncommitted_bytes=0i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Fakes fakes;
    const vim::Mor datastore = testsupport::datastore("datastore-7");
    std::vector<vim::Node> summary = {leaf("name", "SAN 01.corp.local"), leaf("type", "VMFS")};
    summary.insert(summary.end(), c.summary.begin(), c.summary.end());
    fakes.server.set_property(datastore, "summary", record("summary", summary));
    testing::SourceRun source{fakes.server, fakes.ctx};
    source.inventory.datacenters = {kDatacenter};
    source.inventory.others = {{datastore, 0}};
    source.inventory.tables.names = {{kDatacenter, "DC 1"}};
    config::VCenter vc;
    vc.Hostname = "vc01.corp.local";
    source.target = vcenter::make_target(vc, {});
    source.cfg.Domain = ".corp.local";
    source.point_time = [] {
      return std::chrono::system_clock::time_point{std::chrono::seconds{kSeconds}};
    };
    add_datastore_points(source.context());
    EXPECT_EQ(source.batch.body(),
              "datastore,datacenter=DC\\ 1,datastore=SAN\\ 01.corp.local,host=vc01,name=san\\ 01,"
              "type=VMFS " +
                  c.fields + " " + std::to_string(kSeconds) + "\n");
    EXPECT_EQ(source.figures.failed_sources, 0);
  }
}

}  // namespace
}  // namespace collect
