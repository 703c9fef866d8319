#include "collect/write.h"

#include "util/log_texts.h"

namespace collect {

bool write_batch(const influx::Batch& batch, influx::Writer* influx, const util::Context& ctx) {
  if (influx == nullptr) {
    ctx.errlog.log({util::kNoInfluxClient});
    return false;
  }
  auto written = influx->write(batch);
  if (written) {
    ctx.stdlog.log({util::kSent});
  } else {
    log_write_failures(written.error(), ctx);
  }
  return written.has_value();
}

void log_write_failures(const std::vector<std::string>& failures, const util::Context& ctx) {
  for (const std::string& failure : failures) ctx.errlog.log({failure});
}

}  // namespace collect
