#include "influx/body_parts.h"

#include <algorithm>

namespace influx {

std::string_view next_part(std::string_view rest, size_t limit) {
  if (rest.size() <= limit) return rest;
  size_t end = limit == 0 ? std::string_view::npos : rest.rfind('\n', limit - 1);
  if (end == std::string_view::npos) end = rest.find('\n');
  if (end == std::string_view::npos) return rest;
  return rest.substr(0, end + 1);
}

size_t parts_in(std::string_view rest, size_t limit) {
  size_t parts = 0;
  while (!rest.empty()) {
    rest.remove_prefix(next_part(rest, limit).size());
    ++parts;
  }
  return parts;
}

size_t lines_in(std::string_view text) { return std::ranges::count(text, '\n'); }

uint64_t BodyLimit::part_size() const {
  if (m_too_large == kNone) return m_configured;
  // Nothing of this size taken yet: half of the smallest refusal, as when halving the part.
  if (m_fits == 0 || m_halving_only) return std::max<uint64_t>(m_too_large / 2, 1);
  // Close enough: the few bytes a further try could win do not pay for a refused request.
  const uint64_t gap = m_too_large - m_fits;
  if (gap <= m_too_large / 16) return m_fits;
  return m_fits + gap / 2;
}

void BodyLimit::accepted(uint64_t size) {
  m_fits = std::max(m_fits, size);
  // Taken now though refused before: the server's limit rose, so look again from the top.
  if (m_fits >= m_too_large) m_too_large = kNone;
}

void BodyLimit::refused(uint64_t size) {
  m_too_large = std::min(m_too_large, size);
  // Refused now though taken before: the server's limit fell, and what fit then counts no more.
  if (m_fits >= m_too_large) m_fits = 0;
}

void BodyLimit::forget_refusals() {
  *this = BodyLimit(m_configured);
  m_halving_only = true;
}

}  // namespace influx
