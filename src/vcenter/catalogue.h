#pragma once

#include <vector>

#include "config/config.h"
#include "vim/types.h"

namespace vcenter {

// Reads the counters of a perfCounter value (an ArrayOfPerfCounterInfo), in server order.
vim::Result<std::vector<vim::PerfCounterInfo>> decode_counters(const vim::Node& val);

// Files a copy of every configured definition whose Metric is a catalogue counter's
// group.name.rollup, with that counter's key, into the first group of each of its object
// types, adding groups at the end as needed. Catalogue order decides the order of groups and
// definitions; the configuration's order decides among the matches of one counter.
void file_counters(std::vector<config::MetricGroup>& groups,
                   const std::vector<config::Metric>& metrics,
                   const std::vector<vim::PerfCounterInfo>& catalogue);

// The configured counter names that no catalogue counter has, each once, in file order: they
// yield no field.
std::vector<std::string> missing_counters(const std::vector<config::Metric>& metrics,
                                          const std::vector<vim::PerfCounterInfo>& catalogue);

}  // namespace vcenter
