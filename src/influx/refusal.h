#pragma once

#include <cstddef>
#include <string>

#include "influx/options.h"
#include "util/server_text.h"

// What InfluxDB's answer to a write that it did not take in full says, in words a user can act
// on. 1.x's answers are shown as they came; 2's ({"code", "message"}) and 3's ({"error",
// "data"}) are read for their message, their partial writes for how many points were lost.
namespace influx {

// The most of an answer's body kept for reading it: 3 lists up to a hundred refused lines with
// their errors.
inline constexpr size_t kLongestAnswer = 1024 * 1024;

// The error of a write of `points` lines answered with `status` (not 200 or 204) and `body`,
// its body kept up to kLongestAnswer for v2 and v3, up to util::kServerTextLimit for v1.
std::string describe_refusal(const WriterOptions& target, long status, const util::CappedText& body,
                             size_t points);

}  // namespace influx
