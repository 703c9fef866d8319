#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts that servers send and the log shows (SOAP fault texts, InfluxDB error bodies): kept to
// a bounded length, and kept from starting lines of their own.
namespace util {

inline constexpr size_t kServerTextLimit = 64 * 1024;

// The first `limit` bytes of a text that arrives in pieces; the rest is counted, not kept.
class CappedText {
 public:
  explicit CappedText(size_t limit = kServerTextLimit) : m_limit(limit) {}
  void append(std::string_view piece);
  bool empty() const { return m_text.empty(); }
  // Nothing but blanks and line breaks kept (or nothing at all): a text that says nothing.
  bool blank() const;
  bool cut() const { return m_cut; }
  // What was kept, cut at a character boundary and followed by " [cut at LIMIT bytes]" when
  // more came.
  std::string text() const;

 private:
  size_t m_limit;
  std::string m_text;
  bool m_cut = false;
};

// One whole server text as CappedText keeps it, for a text that arrives in one piece.
std::string capped_text(std::string_view text);

// `text` with every line break, of whatever kind a terminal or a log viewer ends a line at
// (CR, VT, FF, NUL, NEL, LS, PS as well as LF), made a line feed followed by two blanks, but a
// final one a line feed alone: so no line of a server's text can pass for a log line of ours,
// nor a carriage return write over one. An escape, which starts a terminal's cursor movements,
// is written "^[".
std::string indent_continuations(std::string_view text);
// The same appended to `out`; with `more_follows` (the line goes on after `text`), a final line
// break too is followed by the two blanks.
void append_continued(std::string& out, std::string_view text, bool more_follows = false);

// How many bytes at the start of `text` end a line on a terminal or in a log viewer (0: none):
// LF, CR (with an LF after it, one break), VT, FF, NUL, and NEL, LS and PS in UTF-8; also a
// lone byte 0x85 where `text` starts a character, which a viewer reading Latin-1 takes for NEL.
size_t line_break_length(std::string_view text);

}  // namespace util
