#include "influx/write_parts.h"

#include <utility>

namespace influx {

std::string_view WriteParts::part() const {
  return next_part(m_rest.substr(m_held_size), alone() ? 0 : m_limit.part_size());
}

WriteParts::Next WriteParts::taken() {
  const std::string_view sent = part();
  const bool was_alone = alone();
  const bool held = m_held_size > 0;
  m_limit.accepted(sent.size());
  m_rest.remove_prefix(m_held_size + sent.size());
  m_held_size = 0;
  m_stored = true;
  if (!was_alone) return Next::Send;
  if (m_lines_alone > 0) --m_lines_alone;
  if (m_lines_alone == 0 && end_of_lines_alone() == Next::GiveUp) return Next::GiveUp;
  return held ? Next::ReportHeld : Next::Send;
}

WriteParts::Refused WriteParts::too_large() {
  const std::string_view after = m_rest.substr(m_held_size);
  const std::string_view sent = part();
  const bool was_alone = alone();
  const size_t lines = lines_in(sent);
  m_limit.refused(sent.size());
  m_given_up_size = sent.size();
  if (++m_refusals >= kMostRefusals) return Refused::GiveUp;
  if (!was_alone && lines > 1) {
    if (m_limit.hopeless()) {
      m_lines_alone = lines;
      m_short_size = sent.size();
    }
    return Refused::Again;
  }
  // One line refused alone (or the empty body). A long one is past the limit by itself.
  if (!was_alone && !m_limit.hopeless()) {
    m_rest.remove_prefix(sent.size());
    return Refused::Skip;
  }
  m_alone_refused = true;
  if (m_lines_alone > 0) --m_lines_alone;
  if (!m_stored) {
    // Nothing stored yet: this may be a server that refuses everything. The lines of the short
    // body judge it, or the one line after this one when it was refused alone at once.
    if (!was_alone) m_lines_alone = 1;
    if (m_lines_alone == 0 || sent.size() == after.size()) return Refused::GiveUp;
    m_held_size += sent.size();
    return Refused::Hold;
  }
  m_rest.remove_prefix(sent.size());
  if (m_lines_alone == 0) end_of_lines_alone();
  return Refused::Skip;
}

WriteParts::Next WriteParts::failed() {
  const std::string_view sent = part();
  const bool held = m_held_size > 0;
  if (alone()) {
    // What the lines alone would have shown is unknown: the limit is searched for afresh.
    m_lines_alone = 0;
    m_alone_refused = false;
    m_limit.forget_refusals();
  }
  m_rest.remove_prefix(m_held_size + sent.size());
  m_held_size = 0;
  return held ? Next::ReportHeld : Next::Send;
}

WriteParts::Next WriteParts::end_of_lines_alone() {
  if (std::exchange(m_alone_refused, false)) {
    m_limit.forget_refusals();
    return Next::Send;
  }
  if (m_rest.empty()) return Next::Send;
  m_given_up_size = m_short_size;
  return Next::GiveUp;
}

}  // namespace influx
