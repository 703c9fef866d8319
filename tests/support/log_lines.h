#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The program's log output as tests compare it: every logged line starts with the time it was
// written, "YYYY/MM/DD HH:MM:SS ", which tests mask or cut off.
namespace testsupport {

inline constexpr size_t kTimePrefixSize = sizeof("2026/12/20 20:47:21 ") - 1;

// Whether `line` starts with a time prefix: digits everywhere but the separators.
bool has_time_prefix(std::string_view line);

// `line` with its time prefix, where it has one, replaced by `mark`.
std::string mask_time(std::string_view line, std::string_view mark = "@ ");

// The lines of `text`; a text ending in a line break gives no empty last line.
std::vector<std::string> lines_of(std::string_view text);

// The lines of `text`, each through `mask_time`.
std::vector<std::string> masked_lines(std::string_view text, std::string_view mark = "@ ");

}  // namespace testsupport
