#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The QueryPerf answer's vocabulary, as both of its readers take it: the scanner that reads the
// bytes vCenter writes (perf_scanner.h) and the handler behind the general reader
// (perf_decoder.h). The frame around it is answer_shape.h's.
namespace vim::perf_shape {

// The response element.
inline constexpr std::string_view kResponse = "QueryPerfResponse";

// Below it, one entity result each, the only kind read:
inline constexpr std::string_view kEntityResult = "returnval";
inline constexpr std::string_view kEntityResultType = "PerfEntityMetric";
// its members: the object (a reference), the sample times and the series,
inline constexpr std::string_view kEntity = "entity";
inline constexpr std::string_view kSampleInfo = "sampleInfo";
inline constexpr std::string_view kSeries = "value";
inline constexpr std::string_view kSeriesType = "PerfMetricIntSeries";
// a sample time's members,
inline constexpr std::string_view kTimestamp = "timestamp";
inline constexpr std::string_view kInterval = "interval";
// a series' members: its samples and its id,
inline constexpr std::string_view kSample = "value";
inline constexpr std::string_view kSeriesId = "id";
// and the id's: the counter and the instance.
inline constexpr std::string_view kCounterId = "counterId";
inline constexpr std::string_view kInstance = "instance";

// Their depths as the handlers count them (answer_shape::below_response).
inline constexpr int kEntityResultDepth = 1;
inline constexpr int kEntityMemberDepth = 2;  // entity, sample time, series
inline constexpr int kSeriesMemberDepth = 3;  // sample, id; a sample time's timestamp
inline constexpr int kIdMemberDepth = 4;      // counter id, instance

// "<name>" or "</name>" of an element, made when compiled: the scanner compares leaves' tags
// with the bytes as they arrive.
template <const std::string_view& kName, bool kEnd>
inline constexpr auto kTagBytes = [] {
  std::array<char, kName.size() + (kEnd ? 3 : 2)> tag{};
  size_t at = 0;
  tag[at++] = '<';
  if (kEnd) tag[at++] = '/';
  for (char c : kName) tag[at++] = c;
  tag[at] = '>';
  return tag;
}();
template <const std::string_view& kName>
inline constexpr std::string_view kStartTag{kTagBytes<kName, false>.data(),
                                            kTagBytes<kName, false>.size()};
template <const std::string_view& kName>
inline constexpr std::string_view kEndTag{kTagBytes<kName, true>.data(),
                                          kTagBytes<kName, true>.size()};

}  // namespace vim::perf_shape
