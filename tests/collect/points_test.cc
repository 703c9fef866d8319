#include "collect/points.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/labels.h"

namespace collect {
namespace {

using std::chrono::system_clock;
using ::testing::ElementsAreArray;

const vim::Mor kVm{"VirtualMachine", "vm-1"};
const vim::Mor kVm2{"VirtualMachine", "vm-2"};
const vim::Mor kHost{"HostSystem", "host-1"};
const vim::Mor kNameless{"VirtualMachine", "vm-9"};

constexpr int64_t kSeconds = 1767225600;  // 2026-01-01T00:00:00Z

// A clock that starts at kSeconds + 0.9 s and, when `step` is set, moves on one second per
// reading.
struct StepClock {
  int64_t step = 0;
  int64_t readings = 0;
  system_clock::time_point operator()() {
    auto t = system_clock::time_point{std::chrono::seconds{kSeconds + step * readings++}} +
             std::chrono::milliseconds{900};
    return t;
  }
};

inventory::Tables tables() {
  inventory::Tables t;
  t.names = {{kVm, "Web01.corp.local"}, {kVm2, "App01.CORP.LOCAL"}, {kHost, "ESX01.corp.local"}};
  t.labels = {
      {kVm, testsupport::labels(
                {{"cluster", "Prod"}, {"datastore", "ds1"}, {"esx", "esx01.corp.local"}})},
      {kHost, testsupport::labels({{"name", "ESX01.corp.local"}}, {{"cpu_corecount_total", 16}})},
  };
  return t;
}

const MetricNames kNames = {
    {2, "cpu.usage.average"},
    {6, "cpu.ready.summation"},
    {180, "datastore.read.average"},
    {173, "virtualDisk.read.average"},
    {174, "virtualDisk.write.average"},
    {143, "net.bytesRx.average"},
    {125, "disk.read.average"},
    {24, "mem.usage.none"},
    {300, "storage.usedDatastoreSpace.latest"},
    {400, "cpu.coreCount.total"},
};

using Series = std::vector<vim::PerfMetricIntSeries>;

struct Assembled {
  std::vector<std::string> lines;
  std::vector<std::string> refused;
};

Assembled assemble(const std::vector<vim::PerfEntityMetric>& results,
                   std::string hostname = "VC01.corp.local", std::string domain = ".corp.local",
                   int64_t clock_step = 0, bool object_id_tag = false,
                   inventory::MorMap<inventory::Labels> attribute_tags = {}) {
  inventory::Tables t = tables();
  for (auto& [ref, attributes] : attribute_tags) {
    for (inventory::Tag& tag : attributes.tags) t.labels[ref].tags.push_back(std::move(tag));
  }
  StepClock clock{clock_step};
  PointAssembler assembler(t, kNames, hostname, domain, std::ref(clock), object_id_tag);
  influx::Batch batch;
  Assembled out;
  for (const vim::PerfEntityMetric& r : results) assembler.add(r, batch, out.refused);
  std::istringstream body(batch.body());
  for (std::string line; std::getline(body, line);) out.lines.push_back(line);
  EXPECT_EQ(batch.size(), out.lines.size());
  return out;
}

// A virtual machine and a host sharing one vCenter, every kind of series once.
TEST(Points, WorkedExample) {
  Assembled got = assemble({
      {kVm, Series{{{2, ""}, {10, 20, 31}},
                   {{6, ""}, {100, 200}},
                   {{180, "D1"}, {8, 9}},
                   {{173, "scsi0:0"}, {4, 4}}}},
      {kHost, Series{{{143, "vmnic0"}, {5, 7}}, {{125, "naa.600A"}, {3}}, {{24, ""}, {1}}}},
  });
  EXPECT_THAT(got.lines,
              ElementsAreArray({
                  "virtualmachine,cluster=Prod,datastore=ds1,esx=esx01.corp.local,host=VC01,"
                  "name=web01 cpu_ready_summation=300i,cpu_usage_average=20i,"
                  "datastore_read_average=9i 1767225600",
                  "virtualdisk,cluster=Prod,datastore=ds1,esx=esx01.corp.local,host=VC01,"
                  "instance=scsi0:0,name=web01 virtualdisk_read_average=4i 1767225600",
                  "hostsystem,host=VC01,name=ESX01.corp.local cpu_corecount_total=16i,"
                  "mem_usage_none=-1i 1767225600",
                  "disk,host=VC01,instance=naa_600a,name=ESX01.corp.local disk_read_average=3i "
                  "1767225600",
                  "net,host=VC01,instance=vmnic0,name=ESX01.corp.local net_bytesrx_average=6i "
                  "1767225600",
              }));
  EXPECT_TRUE(got.refused.empty());
}

// The object's id and its attributes go on its main and instance points alike, in key order
// (capitals first) and escaped as any tag; a host's too, and an object without attributes
// has its id alone.
TEST(Points, ObjectIdAndAttributeTags) {
  inventory::MorMap<inventory::Labels> attributes = {
      {kVm, testsupport::labels({{"Owner", "team a"}, {"Cost=Centre", "a,b"}})},
      {kHost, testsupport::labels({{"Host", "rack 7"}, {"moid-like", "vm-1"}})},
  };
  Assembled got = assemble(
      {
          {kVm, Series{{{2, ""}, {20}}, {{2, "0"}, {7}}}},
          {kHost, Series{{{143, "vmnic0"}, {5}}}},
          {kVm2, Series{{{2, ""}, {1}}}},
      },
      "VC01.corp.local", ".corp.local", 0, true, attributes);
  EXPECT_THAT(got.lines,
              ElementsAreArray({
                  "virtualmachine,Cost\\=Centre=a\\,b,Owner=team\\ a,cluster=Prod,datastore=ds1,"
                  "esx=esx01.corp.local,host=VC01,moid=vm-1,name=web01 cpu_usage_average=20i "
                  "1767225600",
                  "cpu,Cost\\=Centre=a\\,b,Owner=team\\ a,cluster=Prod,datastore=ds1,"
                  "esx=esx01.corp.local,host=VC01,instance=0,moid=vm-1,name=web01 "
                  "cpu_usage_average=7i 1767225600",
                  "hostsystem,Host=rack\\ 7,host=VC01,moid=host-1,moid-like=vm-1,"
                  "name=ESX01.corp.local cpu_corecount_total=16i 1767225600",
                  "net,Host=rack\\ 7,host=VC01,instance=vmnic0,moid=host-1,moid-like=vm-1,"
                  "name=ESX01.corp.local net_bytesrx_average=5i 1767225600",
                  "virtualmachine,host=VC01,moid=vm-2,name=app01.corp.local cpu_usage_average=1i "
                  "1767225600",
              }));

  // Without the switch no point carries an id.
  got = assemble({{kVm2, Series{{{2, ""}, {1}}}}});
  EXPECT_THAT(got.lines, ElementsAreArray({"virtualmachine,host=VC01,name=app01.corp.local "
                                           "cpu_usage_average=1i 1767225600"}));
}

TEST(Points, EdgeCases) {
  const struct {
    std::string what;
    std::vector<vim::PerfEntityMetric> results;
    std::vector<std::string> lines;
    std::vector<std::string> refused = {};
    std::string hostname = "VC01.corp.local";
    std::string domain = ".corp.local";
  } cases[] = {
      {"the last datastore series wins, its instance dropped",
       {{kVm2, Series{{{180, "D1"}, {8}}, {{180, "D2"}, {20}}, {{180, "D3"}, {5}}}}},
       {"virtualmachine,host=VC01,name=app01.corp.local datastore_read_average=5i 1767225600"}},
      {"datastore anywhere in the counter name drops the instance",
       {{kVm2, Series{{{300, "X.1"}, {7, 3}}}}},
       {"virtualmachine,host=VC01,name=app01.corp.local storage_useddatastorespace_latest=3i "
        "1767225600"}},
      {"dotted instances; one point per group and instance, shared by counters",
       {{kVm2, Series{{{173, "SCSI0.0"}, {1}},
                      {{174, "SCSI0.0"}, {2}},
                      {{173, "scsi0.1"}, {3}},
                      {{2, ""}, {4}}}}},
       {"virtualmachine,host=VC01,name=app01.corp.local cpu_usage_average=4i 1767225600",
        "virtualdisk,host=VC01,instance=scsi0_0,name=app01.corp.local "
        "virtualdisk_read_average=1i,virtualdisk_write_average=2i 1767225600",
        "virtualdisk,host=VC01,instance=scsi0_1,name=app01.corp.local "
        "virtualdisk_read_average=3i 1767225600"}},
      {"groups and instances come out sorted; of one counter and instance the last wins",
       {{kVm2, Series{{{173, "scsi0.1"}, {1}},
                      {{143, "vmnic0"}, {2}},
                      {{173, "SCSI0.0"}, {3}},
                      {{173, "scsi0_0"}, {4}},
                      {{174, "scsi0.0"}, {5}}}}},
       {"net,host=VC01,instance=vmnic0,name=app01.corp.local net_bytesrx_average=2i 1767225600",
        "virtualdisk,host=VC01,instance=scsi0_0,name=app01.corp.local "
        "virtualdisk_read_average=4i,virtualdisk_write_average=5i 1767225600",
        "virtualdisk,host=VC01,instance=scsi0_1,name=app01.corp.local "
        "virtualdisk_read_average=1i 1767225600"},
       {"point without fields is unsupported"}},
      {"an entity without a name: the tag is left out",
       {{kNameless, Series{{{2, ""}, {4}}, {{173, "scsi0:0"}, {1}}}}},
       {"virtualmachine,host=VC01 cpu_usage_average=4i 1767225600",
        "virtualdisk,host=VC01,instance=scsi0:0 virtualdisk_read_average=1i 1767225600"}},
      {"an unknown counter key refuses its point",
       {{kVm2, Series{{{2, ""}, {4}}, {{999, ""}, {1}}}}, {kHost, Series{{{24, ""}, {1}}}}},
       {"hostsystem,host=VC01,name=ESX01.corp.local cpu_corecount_total=16i,mem_usage_none=-1i "
        "1767225600"},
       {"all fields must have non-empty names"}},
      {"no series and no extra metrics: refused; a host keeps its extra metrics",
       {{kVm2, Series{}}, {kHost, Series{}}},
       {"hostsystem,host=VC01,name=ESX01.corp.local cpu_corecount_total=16i 1767225600"},
       {"point without fields is unsupported"}},
      {"only instance series: the entity point is refused, its instance points made",
       {{kVm2, Series{{{173, "scsi0:0"}, {1}}}}},
       {"virtualdisk,host=VC01,instance=scsi0:0,name=app01.corp.local "
        "virtualdisk_read_average=1i 1767225600"},
       {"point without fields is unsupported"}},
      {"a refused instance point leaves the next one its tags",
       {{kVm2, Series{{{2, ""}, {4}}, {{999, "x"}, {1}}, {{173, "scsi0:0"}, {1}}}}},
       {"virtualmachine,host=VC01,name=app01.corp.local cpu_usage_average=4i 1767225600",
        "virtualdisk,host=VC01,instance=scsi0:0,name=app01.corp.local "
        "virtualdisk_read_average=1i 1767225600"},
       {"all fields must have non-empty names"}},
      {"an extra host metric replaces the series field of the same name",
       {{kHost, Series{{{400, ""}, {3}}}}},
       {"hostsystem,host=VC01,name=ESX01.corp.local cpu_corecount_total=16i 1767225600"}},
      {"the domain is removed wherever it stands, only in its own case",
       {{kVm2, Series{{{2, ""}, {4}}}}},
       {"virtualmachine,host=vcvc,name=app01.corp.local cpu_usage_average=4i 1767225600"},
       {},
       "vc.corp.localvc.corp.local"},
      {"an empty domain removes nothing",
       {{kVm2, Series{{{2, ""}, {4}}}}},
       {"virtualmachine,host=VC01.corp.local,name=app01.corp.local cpu_usage_average=4i "
        "1767225600"},
       {},
       "VC01.corp.local",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Assembled got = assemble(c.results, c.hostname, c.domain);
    EXPECT_THAT(got.lines, ElementsAreArray(c.lines));
    EXPECT_THAT(got.refused, ElementsAreArray(c.refused));
  }
}

// The entity point takes the time read before its series; each instance point reads the clock
// again, so it may carry a later second.
TEST(Points, InstancePointsReadTheClockAgain) {
  Assembled got = assemble({{kVm2, Series{{{2, ""}, {4}}, {{173, "a"}, {1}}, {{143, "b"}, {2}}}},
                            {kHost, Series{{{24, ""}, {1}}}}},
                           "vc01", "", 1);
  EXPECT_THAT(got.lines,
              ElementsAreArray({
                  "virtualmachine,host=vc01,name=app01.corp.local cpu_usage_average=4i 1767225600",
                  "net,host=vc01,instance=b,name=app01.corp.local net_bytesrx_average=2i "
                  "1767225601",
                  "virtualdisk,host=vc01,instance=a,name=app01.corp.local "
                  "virtualdisk_read_average=1i 1767225602",
                  "hostsystem,host=vc01,name=ESX01.corp.local cpu_corecount_total=16i,"
                  "mem_usage_none=-1i 1767225603",
              }));
}

}  // namespace
}  // namespace collect
