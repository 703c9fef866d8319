#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "influx/body_parts.h"

namespace influx {

// The parts one write body goes in, as the server's answers lead: a part refused as too large
// goes again cut to what the refusal taught, and so does every later part; a line refused alone
// is skipped.
//
// A body of BodyLimit::kSmallest bytes or less refused as too large is more likely refused for a
// line it holds than for its size, so its lines go one at a time, and each line refused alone is
// skipped; the refusals such a line caused teach nothing about the limit, which is then searched
// for afresh. While the write has stored nothing, the lines refused alone are held back: a line
// taken after them shows they alone were at fault; every line of the short body refused, and the
// server refuses everything. When every line of such a body is taken alone, the limit is too
// small to search for: a request per point.
class WriteParts {
 public:
  WriteParts(std::string_view body, uint64_t configured_limit)
      : m_rest(body), m_limit(configured_limit) {}

  // Something is left to write. An empty body still goes once: ask after the first answer.
  bool more() const { return !m_rest.empty(); }
  // What to send now.
  std::string_view part() const;

  enum class Next {
    Send,        // send the next part
    ReportHeld,  // the held refusals' lines are skipped: report those refusals, then send
    GiveUp,      // the rest is not written
  };
  // The part was stored.
  Next taken();
  enum class Refused {
    Again,   // send the next part, cut smaller
    Skip,    // the part is skipped: report its refusal
    Hold,    // hold the refusal back: a later answer tells whether its line is reported
    GiveUp,  // the rest is not written
  };
  // The part was refused as too large.
  Refused too_large();
  // The part failed otherwise, or the write was stopped: it is skipped, and held lines with it
  // (then ReportHeld; else Send).
  Next failed();

  // What is not written yet, held lines included.
  std::string_view rest() const { return m_rest; }
  const BodyLimit& limit() const { return m_limit; }
  // Refusals as too large so far, and the size of the refused body a give-up names.
  int refusals() const { return m_refusals; }
  size_t given_up_size() const { return m_given_up_size; }

  // "Too large" answers one write may take while it looks for the server's limit; a search
  // needs about one for each halving from the configured limit and a few to narrow it.
  static constexpr int kMostRefusals = 48;

 private:
  bool alone() const { return m_lines_alone > 0 || m_held_size > 0; }
  // The lines of a short body have all gone alone.
  Next end_of_lines_alone();

  std::string_view m_rest;
  BodyLimit m_limit;
  int m_refusals = 0;
  size_t m_given_up_size = 0;
  size_t m_lines_alone = 0;      // lines of a short refused body still to go one at a time
  size_t m_short_size = 0;       // that body's size
  bool m_alone_refused = false;  // one of them was refused alone
  size_t m_held_size = 0;        // the held lines at the start of m_rest, 0: none
  bool m_stored = false;         // a part of this write was taken
};

}  // namespace influx
