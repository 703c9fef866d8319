#include "util/server_text.h"

#include "util/text.h"

namespace util {
namespace {

// The length of `text` without a UTF-8 sequence that the cut left incomplete at its end.
size_t whole_characters(std::string_view text) {
  size_t lead = text.size();
  for (size_t back = 0; back < 4 && lead > 0; ++back) {
    unsigned char c = static_cast<unsigned char>(text[--lead]);
    size_t needed = utf8_sequence_length(c);
    if (needed == 0) continue;  // a continuation byte: the lead is further back
    return lead + needed <= text.size() ? text.size() : lead;
  }
  return text.size();
}

}  // namespace

void CappedText::append(std::string_view piece) {
  if (m_cut) return;
  size_t room = m_limit - m_text.size();
  if (piece.size() <= room) {
    m_text.append(piece);
    return;
  }
  m_text.append(piece.substr(0, room));
  m_text.resize(whole_characters(m_text));
  m_cut = true;
}

bool CappedText::blank() const { return trim(m_text).empty(); }

std::string CappedText::text() const {
  if (!m_cut) return m_text;
  return m_text + " [cut at " + std::to_string(m_limit) + " bytes]";
}

std::string indent_continuations(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '\n' && i + 1 < text.size()) out.append("  ");
  }
  return out;
}

}  // namespace util
