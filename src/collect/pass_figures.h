#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "collect/perf_query.h"
#include "http/traffic.h"

namespace collect {

// What one vCenter's part of a pass did: the counter step and the collection run. With
// SelfMetrics on, it is written as one point of the measurement "vc2influx".
struct PassFigures {
  int64_t counters_ms = 0;   // the counter step: its session, the catalogue, the logout
  int64_t discovery_ms = 0;  // the run's session opened, container views, summaries
  int64_t names_ms = 0;      // tag tables and object names
  int64_t query_ms = 0;      // QueryPerf, its answer turned into points
  int64_t write_ms = 0;      // the batch's write
  int64_t duration_ms = 0;   // the counter step and the whole run, logouts included
  int64_t vms = 0;           // discovered
  int64_t hosts = 0;
  int64_t series = 0;  // read from the QueryPerf answer, also one that broke off
  int64_t points = 0;  // in the batch
  http::Traffic soap;  // every SOAP request to this vCenter in the pass, and the answers' bytes
  bool counters_resolved = false;
  // The configured counters the vCenter's catalogue does not have (each once): no field.
  std::vector<std::string> counters_missing{};
  bool written = false;  // InfluxDB took the batch
  int64_t skipped_datacenters = 0;
  int64_t failed_sources = 0;  // point sources whose points are missing from the batch
  // Labels that could not be read (custom attribute definitions, vSphere tags): the points went
  // without them.
  int64_t label_reads_failed = 0;
  std::optional<Window> window;  // the performance query's, once it was asked
};

// A vCenter's part of the pass failed: its counters were not resolved, a datacenter was
// skipped, a point source failed, labels could not be read, or InfluxDB did not take its
// batch (which a run that ended early never wrote). Any such vCenter makes the program end
// with FailureExitStatus.
bool failed(const PassFigures& figures);

}  // namespace collect
