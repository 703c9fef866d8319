#pragma once

#include <expected>

#include "influx/batch.h"
#include "influx/point.h"

namespace influx {

// Writes a batch. An interface so that the collection run can be tested with a fake.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::expected<void, Error> write(const Batch& batch) = 0;
};

}  // namespace influx
