#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

// Where a write body is cut so that each request stays within what the server takes: only at
// line ends, so that every part holds whole points.
namespace influx {

// The first part of `rest`: its longest run of whole lines within `limit` bytes, or its first
// line alone when that is longer.
std::string_view next_part(std::string_view rest, size_t limit);

// `part` cut in two at the line end nearest its middle. The second is empty when `part` holds a
// single line.
std::pair<std::string_view, std::string_view> halves(std::string_view part);

}  // namespace influx
