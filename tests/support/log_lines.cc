#include "support/log_lines.h"

namespace testsupport {

bool has_time_prefix(std::string_view line) {
  constexpr std::string_view shape = "0000/00/00 00:00:00 ";
  static_assert(shape.size() == kTimePrefixSize);
  if (line.size() < shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  return true;
}

std::string mask_time(std::string_view line, std::string_view mark) {
  if (!has_time_prefix(line)) return std::string(line);
  return std::string(mark) + std::string(line.substr(kTimePrefixSize));
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

std::vector<std::string> masked_lines(std::string_view text, std::string_view mark) {
  std::vector<std::string> lines = lines_of(text);
  for (std::string& line : lines) line = mask_time(line, mark);
  return lines;
}

}  // namespace testsupport
