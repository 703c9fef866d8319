#include "collect/write.h"

namespace collect {

void write_batch(const influx::Batch& batch, influx::Writer* influx, const util::Context& ctx) {
  if (influx == nullptr) {
    ctx.errlog.log({"No InfluxDB client: the points were not written"});
    return;
  }
  auto written = influx->write(batch);
  if (written) {
    ctx.stdlog.log({"sent data to Influxdb"});
  } else {
    ctx.errlog.log({written.error().text});
  }
}

}  // namespace collect
