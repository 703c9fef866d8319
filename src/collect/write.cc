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
    for (const influx::Error& failure : written.error()) ctx.errlog.log({failure.text});
  }
  return written.has_value();
}

}  // namespace collect
