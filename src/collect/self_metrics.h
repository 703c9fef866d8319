#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "collect/perf_query.h"
#include "config/config.h"
#include "http/traffic.h"
#include "influx/point.h"
#include "influx/writer.h"
#include "util/logger.h"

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
  bool written = false;  // InfluxDB took the batch
  int64_t skipped_datacenters = 0;
  std::optional<Window> window;  // the performance query's, once it was asked
};

// A vCenter's part of the pass failed: its counters were not resolved, a datacenter was
// skipped, or InfluxDB did not take its batch (which a run that ended early never wrote).
bool failed(const PassFigures& figures);

// Times phases one after another on a clock that only moves forward: each phase's milliseconds
// are added to its figure when the next phase begins or the timer ends, so that a step that
// returns early has its last phase counted all the same.
class PhaseTimer {
 public:
  explicit PhaseTimer(int64_t& figure) : m_figure(&figure) {}
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;
  ~PhaseTimer() { end_phase(); }

  // Ends the current phase and begins one counted in `figure`.
  void next(int64_t& figure);

 private:
  void end_phase();

  int64_t* m_figure;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// vc2influx,host=<vcName> bytes_received=…i,counters_ms=…i,…,ok=1i <time>. `ok` is 1 when the
// counters were resolved and InfluxDB took the batch.
influx::Point self_metrics_point(const PassFigures& figures, std::string_view vc_name,
                                 int64_t time_ns);

// The time of that point: `now`, or with AlignTimestamps the aligned end of the run's window (of
// a window ending now, when the run asked for none), as the run's other points.
int64_t self_metrics_time_ns(const PassFigures& figures, const config::Configuration& cfg,
                             std::chrono::system_clock::time_point now);

// Writes that point in a request of its own, after the run: it tells how the batch's write went
// and how long it took, which a point inside that batch could not. Says nothing on success and
// nothing without a client (the start reported that); a failed write is logged as the batch's.
// False when the point was not written.
bool write_self_metrics(const PassFigures& figures, const config::VCenter& vc,
                        const config::Configuration& cfg, influx::Writer* influx,
                        const util::Context& ctx, int64_t time_ns);

}  // namespace collect
