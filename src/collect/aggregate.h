#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The reduction of one sample series to the one integer that gets written. A negative sample is
// the server's mark for "no value" and counts as absent; -1 is our mark for a missing result.
namespace collect {

int64_t min(std::span<const int64_t> samples);
int64_t max(std::span<const int64_t> samples);
// Never -1: no positive sample gives 0.
int64_t sum(std::span<const int64_t> samples);
// Rounded half up; zeros count.
int64_t average(std::span<const int64_t> samples);

// Which reduction a counter's rollup (the last dotted part of its name) asks for.
enum class Rollup { average, maximum, minimum, latest, summation, none };

// `name` is the lowercased counter name; only its end is looked at.
Rollup rollup_of(std::string_view name);
int64_t reduce(Rollup rollup, std::span<const int64_t> samples);

}  // namespace collect
