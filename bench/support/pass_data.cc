#include "bench/support/pass_data.h"

#include <array>
#include <string_view>
#include <vector>

#include "inventory/labels.h"

namespace bench {
namespace {

struct Counter {
  int32_t key;
  std::string_view name;
  std::vector<std::string_view> instances;  // one series each; {""} for the aggregate
};

const std::vector<Counter>& vm_counters() {
  static const std::vector<Counter> counters = {
      {2, "cpu.usage.average", {""}},
      {6, "cpu.usagemhz.average", {""}},
      {12, "cpu.ready.summation", {""}},
      {24, "mem.usage.average", {""}},
      {29, "mem.active.average", {""}},
      {33, "mem.consumed.average", {""}},
      {143, "net.bytesRx.average", {"4000"}},
      {144, "net.bytesTx.average", {"4000"}},
      {11, "cpu.wait.summation", {""}},
      {38, "mem.vmmemctl.average", {""}},
      {171, "virtualDisk.read.average", {"scsi0:0", "scsi0:1", "scsi0:2"}},
      {172, "virtualDisk.write.average", {"scsi0:0", "scsi0:1", "scsi0:2"}},
      {185, "datastore.totalReadLatency.average", {"5f3a1c2e-8d41b6a0-77d2-0025b5a1000f"}},
  };
  return counters;
}

const std::vector<Counter>& host_counters() {
  static const std::vector<Counter> counters = {
      {2, "cpu.usage.average", {""}},
      {6, "cpu.usagemhz.average", {""}},
      {12, "cpu.ready.summation", {""}},
      {24, "mem.usage.average", {""}},
      {29, "mem.active.average", {""}},
      {33, "mem.consumed.average", {""}},
      {143, "net.bytesRx.average", {"vmnic0", "vmnic1"}},
      {144, "net.bytesTx.average", {"vmnic0", "vmnic1"}},
      {16, "cpu.latency.average", {""}},
      {3, "cpu.usage.maximum", {""}},
      {70, "mem.swapused.average", {""}},
      {125, "disk.usage.average", {""}},
      {155, "sys.uptime.latest", {""}},
      {130,
       "disk.read.average",
       {"naa.600a098038304437415d4b6a59684a52", "naa.600a098038304437415d4b6a59684a53"}},
      {131,
       "disk.write.average",
       {"naa.600a098038304437415d4b6a59684a52", "naa.600a098038304437415d4b6a59684a53"}},
  };
  return counters;
}

constexpr std::array<int64_t, 15> kSamples = {1843, 2210, 1977, 35012, 412,  7,   2980, 1204,
                                              7731, 56,   1532, 2401,  1187, 903, 44120};

std::string vm_id(int i) { return "vm-" + std::to_string(1000 + i); }
std::string host_id(int i) { return "host-" + std::to_string(20 + i); }

void append_entity(std::string& s, std::string_view type, const std::string& id,
                   const std::vector<Counter>& counters) {
  s += "<returnval xsi:type=\"PerfEntityMetric\"><entity type=\"";
  s += type;
  s += "\">" + id + "</entity>";
  for (int i = 0; i < 15; ++i) {
    s += "<sampleInfo><timestamp>2026-12-20T22:";
    s += std::to_string(10 + i / 3) + ":" + std::to_string(10 + (i % 3) * 20);
    s += "Z</timestamp><interval>20</interval></sampleInfo>";
  }
  for (const Counter& c : counters) {
    for (std::string_view instance : c.instances) {
      s += "<value xsi:type=\"PerfMetricIntSeries\"><id><counterId>" + std::to_string(c.key) +
           "</counterId><instance>";
      s += instance;
      s += "</instance></id>";
      for (int64_t v : kSamples) s += "<value>" + std::to_string(v + c.key) + "</value>";
      s += "</value>";
    }
  }
  s += "</returnval>";
}

}  // namespace

std::string query_perf_answer(const Inventory& inventory) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope "
      "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
      "<QueryPerfResponse xmlns=\"urn:vim25\">";
  // Container views list the VMs of a datacenter first, then its hosts.
  for (int v = 0; v < inventory.vms; ++v) {
    append_entity(s, "VirtualMachine", vm_id(v), vm_counters());
  }
  for (int h = 0; h < inventory.hosts; ++h) {
    append_entity(s, "HostSystem", host_id(h), host_counters());
  }
  s += "</QueryPerfResponse></soapenv:Body></soapenv:Envelope>";
  return s;
}

collect::MetricNames metric_names() {
  collect::MetricNames names;
  for (const auto* list : {&vm_counters(), &host_counters()}) {
    for (const Counter& c : *list) names.insert_or_assign(c.key, std::string(c.name));
  }
  return names;
}

inventory::Tables tables(const Inventory& inventory) {
  inventory::Tables t;
  inventory::SharedTags tags;
  auto host_name = [](int h) { return "esx" + std::to_string(10000 + h) + ".bench.local"; };
  for (int h = 0; h < inventory.hosts; ++h) {
    vim::Mor ref{"HostSystem", host_id(h)};
    inventory::Labels& labels = t.labels[ref];
    inventory::set_tag(labels, tags.get("name", host_name(h)));
    inventory::set_field(labels, "cpu_corecount_total", 48);
    t.names[ref] = host_name(h);
  }
  for (int v = 0; v < inventory.vms; ++v) {
    vim::Mor ref{"VirtualMachine", vm_id(v)};
    int h = inventory.hosts > 0 ? v % inventory.hosts : 0;
    std::string cluster = "bench-dc" + std::to_string(h % 4) + "-cl" + std::to_string(h / 40);
    inventory::Labels& labels = t.labels[ref];
    inventory::set_tag(labels, tags.get("cluster", cluster));
    inventory::set_tag(labels, tags.get("datastore", "bench-dc" + std::to_string(h % 4) + "-ds" +
                                                         std::to_string(v % 4)));
    inventory::set_tag(labels, tags.get("esx", inventory.hosts > 0 ? host_name(h) : std::string()));
    t.names[ref] = "vm" + std::to_string(10000 + v);
  }
  return t;
}

}  // namespace bench
