#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vim/requests.h"

namespace testsupport {

// The body of a QueryPerf for `specs` sent as one request, read whole: the bytes the collector
// streams (vim::QueryPerfBody) for a plan without limits. The error is the plan's.
inline vim::Result<std::string> query_perf_request(const vim::Mor& perf_manager,
                                                   const std::vector<vim::PerfQuerySpec>& specs) {
  constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
  auto parts = vim::plan_query_perf(perf_manager, specs, vim::RequestLimits{kNoLimit, kNoLimit});
  if (!parts) return std::unexpected(std::move(parts.error()));
  vim::QueryPerfBody body(perf_manager, parts->front());
  std::string out;
  char buffer[64 * 1024];
  while (size_t n = body.read(buffer, sizeof buffer)) out.append(buffer, n);
  return out;
}

}  // namespace testsupport
