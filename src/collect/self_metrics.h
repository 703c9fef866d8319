#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "collect/pass_figures.h"
#include "config/config.h"
#include "influx/point.h"
#include "influx/writer.h"
#include "util/logger.h"

namespace collect {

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
bool write_self_metrics(const PassFigures& figures, std::string_view vc_name,
                        const config::Configuration& cfg, influx::Writer* influx,
                        const util::Context& ctx, int64_t time_ns);

}  // namespace collect
