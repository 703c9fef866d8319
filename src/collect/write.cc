#include "collect/write.h"

#include "util/log_texts.h"

namespace collect {

void write_batch(const influx::Batch& batch, influx::Writer* influx, const util::Context& ctx) {
  if (influx == nullptr) {
    ctx.errlog.log({util::kNoInfluxClient});
    return;
  }
  auto written = influx->write(batch);
  if (written) {
    ctx.stdlog.log({util::kSent});
  } else {
    ctx.errlog.log({written.error().text});
  }
}

}  // namespace collect
