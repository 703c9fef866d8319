#include "collect/self_metrics.h"

#include "collect/points.h"
#include "collect/write.h"
#include "influx/batch.h"
#include "util/text.h"

namespace collect {

influx::Point self_metrics_point(const PassFigures& figures, std::string_view vc_name,
                                 int64_t time_ns) {
  const bool ok = figures.counters_resolved && figures.written;
  return influx::Point{"vc2influx",
                       {{"host", std::string(vc_name)}},
                       {{"duration_ms", figures.duration_ms},
                        {"counters_ms", figures.counters_ms},
                        {"counters_missing", static_cast<int64_t>(figures.counters_missing.size())},
                        {"discovery_ms", figures.discovery_ms},
                        {"names_ms", figures.names_ms},
                        {"query_ms", figures.query_ms},
                        {"write_ms", figures.write_ms},
                        {"vms", figures.vms},
                        {"hosts", figures.hosts},
                        {"series", figures.series},
                        {"points", figures.points},
                        {"soap_requests", figures.soap.requests},
                        {"bytes_received", figures.soap.bytes_received},
                        {"ok", ok ? 1 : 0}},
                       time_ns};
}

int64_t self_metrics_time_ns(const PassFigures& figures, const config::Configuration& cfg,
                             std::chrono::system_clock::time_point now) {
  if (!cfg.AlignTimestamps) return since_epoch_ns(now);
  const Window window = figures.window.value_or(make_window(now, cfg.Interval));
  return since_epoch_ns(aligned_time(window, cfg.Interval));
}

bool write_self_metrics(const PassFigures& figures, std::string_view vc_name,
                        const config::Configuration& cfg, influx::Writer* influx,
                        const util::Context& ctx, int64_t time_ns) {
  if (influx == nullptr) return false;
  influx::Batch batch;
  batch.add(self_metrics_point(figures, util::remove_all(vc_name, cfg.Domain), time_ns));
  auto written = influx->write(batch);
  if (!written) {
    log_write_failures(written.error(), ctx);
    return false;
  }
  return true;
}

}  // namespace collect
