#pragma once

#include <expected>
#include <vector>

#include "influx/batch.h"
#include "influx/point.h"

namespace influx {

// Nothing when InfluxDB stored the whole batch; otherwise one error for each part of it that
// it did not store, in batch order.
using WriteResult = std::expected<void, std::vector<std::string>>;

// Writes a batch. An interface so that the collection run can be tested with a fake.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual WriteResult write(const Batch& batch) = 0;
  // An empty batch of the storage this writer reads best.
  virtual Batch new_batch() const { return Batch(); }
};

}  // namespace influx
