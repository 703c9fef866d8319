#include "collect/write.h"

#include "report/log_texts.h"

namespace collect {

bool write_batch(const influx::Batch& batch, influx::Writer* influx, const util::Context& ctx) {
  if (influx == nullptr) {
    ctx.errlog.log({report::kNoInfluxClient});
    return false;
  }
  auto written = influx->write(batch);
  if (written) {
    ctx.stdlog.log({report::kSent});
  } else {
    log_write_failures(written.error(), ctx);
  }
  return written.has_value();
}

void log_write_failures(const std::vector<std::string>& failures, const util::Context& ctx) {
  for (const std::string& failure : failures) ctx.errlog.log({failure});
}

}  // namespace collect
