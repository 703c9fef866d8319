// Batches: points encoded in the InfluxDB 1.x line protocol.
//
// The 1.x parser has no escape for a backslash, so a few texts cannot be written as they are:
// - a backslash directly before a space, comma, equals sign or double quote, or at the end of
//   a name or value, would escape or swallow what follows (a trailing one escapes the
//   separator; one before an escaped blank throws the server's line splitter off, so that a
//   later double quote joins the following lines). Such a backslash is written as "/".
// - a line feed would end the line and a carriage return is stripped by some readers; both are
//   written as a blank, which is escaped like any other.
// Everything else reads back from the server exactly as it was given.
#include "influx/batch.h"

#include <array>
#include <charconv>
#include <exception>

#include "influx/deflate.h"

namespace influx {
namespace {

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// A backslash before one of these (or at the end) cannot be kept, see above.
bool backslash_breaks_before(char c) {
  return c == ' ' || c == ',' || c == '=' || c == '"' || is_line_break(c);
}

// Characters that need a look: the escaped ones, line breaks and the backslash.
constexpr std::array<bool, 256> kNeedsLook = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("\n\r ,=\\")) table[c] = true;
  return table;
}();

// Appends `text` escaped: spaces and commas always, equals signs when `escape_equals`.
// Ordinary characters are appended in runs, since this runs for every tag of every point.
void append_escaped(std::string& out, std::string_view text, bool escape_equals) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!kNeedsLook[static_cast<unsigned char>(c)]) continue;
    const char* replacement = nullptr;
    if (c == ' ' || is_line_break(c)) {
      replacement = "\\ ";
    } else if (c == ',') {
      replacement = "\\,";
    } else if (c == '=' && escape_equals) {
      replacement = "\\=";
    } else if (c == '\\' && (i + 1 == text.size() || backslash_breaks_before(text[i + 1]))) {
      replacement = "/";
    } else {
      continue;
    }
    out.append(text, run, i - run);
    out += replacement;
    run = i + 1;
  }
  out.append(text, run, text.size() - run);
}

void append_integer(std::string& out, int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Measurement, tags (sorted, each key once), fields (the same) and time, as one line.
template <class TagRange, class FieldRange>
void append_line(std::string& out, std::string_view measurement, const TagRange& tags,
                 const FieldRange& fields, int64_t time_ns) {
  append_escaped(out, measurement, false);
  for (const auto& [key, value] : tags) {
    // The server refuses a whole write for one empty tag key or value; leave such tags out.
    if (key.empty() || value.empty()) continue;
    out += ',';
    append_escaped(out, key, true);
    out += '=';
    append_escaped(out, value, true);
  }
  char separator = ' ';
  for (const auto& [key, value] : fields) {
    out += separator;
    separator = ',';
    append_escaped(out, key, true);
    out += '=';
    append_integer(out, value);
    out += 'i';
  }
  out += ' ';
  // Truncated to whole seconds, the precision every write names.
  append_integer(out, time_ns / 1'000'000'000);
  out += '\n';
}

}  // namespace

void Batch::reserve(size_t bytes) {
  if (deflated()) return;
  try {
    m_body.reserve(bytes);
  } catch (const std::exception&) {
    // Left to grow point by point.
  }
}

void Batch::add(const Point& point) {
  append_line(m_body, point.measurement, point.tags, point.fields, point.time_ns);
  ++m_points;
  pack_when_full();
}

void Batch::add(std::string_view measurement, std::span<const TagView> tags,
                std::span<const FieldView> fields, int64_t time_ns) {
  append_line(m_body, measurement, tags, fields, time_ns);
  ++m_points;
  pack_when_full();
}

// Large enough for deflate to find what repeats across lines (its window is 32 KiB), small
// enough that the lines waiting to be packed cost little.
constexpr size_t kBlockBytes = 256 * 1024;

void Batch::pack_when_full() {
  if (!deflated() || m_body.size() < kBlockBytes) return;
  Block block{deflate_raw(m_body), m_body.size(), m_points - m_packed_points};
  if (block.packed.empty()) return;  // no memory for zlib: kept as text for now
  m_packed_bytes += block.bytes;
  m_packed_points += block.points;
  m_blocks.push_back(std::move(block));
  m_body.clear();
}

bool Batch::windows(size_t most, const Window& each) const {
  if (m_blocks.empty()) return each(m_body, 0);
  std::string window;
  // Room for the largest window at once: grown by doubling, the copies would stand beside it.
  try {
    window.reserve(most + kBlockBytes + m_body.size());
  } catch (const std::exception&) {
    // Left to grow block by block.
  }
  size_t points_before = 0;
  size_t window_points = 0;
  for (const Block& block : m_blocks) {
    if (!window.empty() && window.size() + block.bytes > most) {
      if (!each(window, points_before)) return false;
      points_before += window_points;
      window.clear();
      window_points = 0;
    }
    if (!inflate_raw(block.packed, window)) return false;
    window_points += block.points;
  }
  if (!window.empty() && window.size() + m_body.size() > most) {
    if (!each(window, points_before)) return false;
    points_before += window_points;
    window.clear();
  }
  window += m_body;
  return each(window, points_before);
}

}  // namespace influx
