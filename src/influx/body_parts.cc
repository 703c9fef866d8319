#include "influx/body_parts.h"

namespace influx {

std::string_view next_part(std::string_view rest, size_t limit) {
  if (rest.size() <= limit) return rest;
  size_t end = limit == 0 ? std::string_view::npos : rest.rfind('\n', limit - 1);
  if (end == std::string_view::npos) end = rest.find('\n');
  if (end == std::string_view::npos) return rest;
  return rest.substr(0, end + 1);
}

std::pair<std::string_view, std::string_view> halves(std::string_view part) {
  constexpr size_t npos = std::string_view::npos;
  if (part.size() < 2) return {part, {}};
  // The line feed that ends the part is no place to cut.
  const std::string_view inner = part.substr(0, part.size() - 1);
  const size_t middle = part.size() / 2;
  auto distance = [&](size_t line_feed) {
    size_t cut = line_feed + 1;
    return cut > middle ? cut - middle : middle - cut;
  };
  size_t best = inner.rfind('\n', middle);
  size_t after = inner.find('\n', middle);
  if (best == npos || (after != npos && distance(after) < distance(best))) best = after;
  if (best == npos) return {part, {}};
  return {part.substr(0, best + 1), part.substr(best + 1)};
}

}  // namespace influx
