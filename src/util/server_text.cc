#include "util/server_text.h"

#include <algorithm>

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

std::string capped_text(std::string_view text) {
  CappedText capped;
  capped.append(text);
  return capped.text();
}

size_t line_break_length(std::string_view text) {
  if (text.empty()) return 0;
  switch (static_cast<unsigned char>(text[0])) {
    case '\0':  // the journal ends a line of a service's output at a NUL too
    case '\n':
    case '\v':
    case '\f':
    case 0x85:
      return 1;
    case '\r':
      return text.starts_with("\r\n") ? 2 : 1;
    case 0xC2:
      return text.starts_with("\xC2\x85") ? 2 : 0;
    case 0xE2:
      return text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9") ? 3 : 0;
    default:
      return 0;
  }
}

std::string indent_continuations(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_continued(out, text);
  return out;
}

void append_continued(std::string& out, std::string_view text, bool more_follows) {
  // Most texts hold no byte a line break or an escape can begin with.
  const auto may_break = [](char c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0' || c == '\x1b' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  if (std::ranges::none_of(text, may_break)) {
    out.append(text);
    return;
  }
  size_t i = 0;
  while (i < text.size()) {
    if (size_t line_break = line_break_length(text.substr(i)); line_break > 0) {
      i += line_break;
      out.append(i < text.size() || more_follows ? "\n  " : "\n");
      continue;
    }
    // An escape starts the sequences that move a terminal's cursor to another line (ESC E is
    // a NEL, CSI A and F go up): shown as "^[", it moves nothing.
    if (text[i] == '\x1b') {
      out.append("^[");
      ++i;
      continue;
    }
    size_t character = 1;
    if (static_cast<unsigned char>(text[i]) >= 0x80) {
      character = std::max<size_t>(decode_utf8(text.substr(i)).length, 1);
    }
    out.append(text.substr(i, character));
    i += character;
  }
}

}  // namespace util
