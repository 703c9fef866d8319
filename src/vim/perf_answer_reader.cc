#include "vim/perf_answer_reader.h"

#include <cstring>

namespace vim {
namespace {

// Answers seldom have any: memchr passes over the rest much faster than counting bytes.
size_t line_breaks(std::string_view text) {
  size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))))) {
    ++count;
    ++p;
  }
  return count;
}

}  // namespace

PerfAnswerReader::PerfAnswerReader(std::string_view url, const PerfSink& sink)
    : m_url(url), m_sink(sink), m_scanner(sink) {}

void PerfAnswerReader::set_status(long status) {
  m_status = status;
  if (m_general != nullptr) m_general->reader.set_status(status);
}

bool PerfAnswerReader::feed(std::string_view chunk) {
  if (m_general == nullptr && m_status != 200) fall_back();
  if (m_general != nullptr) return m_general->reader.feed(chunk);
  m_kept.append(chunk);
  size_t boundary = 0;
  for (;;) {
    PerfScanner::Step step = m_scanner.scan(m_kept, m_pos);
    if (step == PerfScanner::Step::more) break;
    if (step == PerfScanner::Step::stopped) {
      m_kept.erase(0, boundary);
      fall_back();
      return !failed();
    }
    m_lines += line_breaks(std::string_view(m_kept).substr(boundary, m_pos - boundary));
    boundary = m_pos;
    m_past_entity = true;
  }
  // What lies before the last entity result is done with.
  m_kept.erase(0, boundary);
  m_pos -= boundary;
  if (m_kept.size() > answer_shape::kMaxKept) {
    fall_back();
    return !failed();
  }
  return true;
}

Result<void> PerfAnswerReader::finish() {
  if (m_general == nullptr) {
    if (m_scanner.complete() && m_pos == m_kept.size() && m_status == 200) return {};
    fall_back();
  }
  return m_general->reader.finish();
}

void PerfAnswerReader::fall_back() {
  m_general = std::make_unique<General>(m_url, m_sink);
  AnswerReader& reader = m_general->reader;
  reader.set_status(m_status);
  if (m_past_entity) reader.feed(m_scanner.replay(m_lines));
  reader.feed(m_kept);
  m_kept = std::string();
}

}  // namespace vim
