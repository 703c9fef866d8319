#pragma once

#include <vector>

#include "influx/batch.h"
#include "influx/writer.h"
#include "util/logger.h"

namespace collect {

// The last step of a collection run: the write of `batch`, its outcome logged (the success line
// once, or the error of each part not stored). A null `influx` (no client could be made) is
// reported instead. True when InfluxDB took the whole batch.
bool write_batch(const influx::Batch& batch, influx::Writer* influx, const util::Context& ctx);

// A failed write's report: the error of each part not stored, one line each, in batch order.
void log_write_failures(const std::vector<std::string>& failures, const util::Context& ctx);

}  // namespace collect
